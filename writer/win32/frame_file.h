// Puts one encoded frame on disk whole or not at all: the bytes go to a
// temporary file of the writer's own beside the frame's name, which is
// moved over that name (replacing a file of an earlier export) only once
// complete. A frame that fails leaves neither, unless another program
// still holds the temporary file, sharing no delete, after the delete was
// tried again; a host killed mid-write leaves at worst the temporary file,
// never a cut-off file under a frame's name.
//
// The temporary file is made only where no file stands (CREATE_NEW); where
// one does, the next temporary name is tried. So, but for whatever stands
// under a frame's own name (which the finished frame replaces, whoever made
// it), the writer never replaces, truncates or deletes a file it did not
// make in this export, and exports of two processes into one folder never
// share a temporary file.
//
// Windows' virus scanners, search indexer, thumbnail makers and sync
// clients open a freshly written file for a moment. A create, write, move
// or delete that meets one (a sharing or lock violation, or access denied
// where the name is not a read-only file or a folder) is tried again up to
// 10 times, pausing 25 ms before the first retry, 50 ms before the second,
// and so on: at most 1.375 s of pauses per call before the frame fails.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "writer/encode/frame_bytes.h"

// How one export names its temporary files: the process id and the
// attempt, which moves on whenever a temporary name is found taken.
struct TemporaryNaming {
    uint32_t process_id;
    uint32_t attempt;
};

TemporaryNaming temporary_naming_for_export();

bool frame_file_write(const WCHAR* file, const FrameBytes& bytes, TemporaryNaming* naming);
