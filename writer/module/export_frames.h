// The export loop behind the output entry: writes every frame of the
// host's video as its own image file.
#pragma once

#include "common/status.h"
#include "host/output_plugin.h"

// Returns 1 when every frame was written or the host aborted, 0 when the
// export had to stop on a failure (files of earlier frames stay complete).
int export_frames(const OUTPUT_INFO* oip);

// Why the last export stopped, with the failing frame's status; REASON_OK
// after one that did not. Never shown to the host: tests and benches read
// it through the test-only module.
extern Status export_last_status;
