// Everything the reader's own decoders do not recognise (metafiles, where
// the platform's GDI+ renders them, and PNG and ICO on a processor without
// SSE2), decoded by GDI+
// from a read-only memory stream over the file's bytes. A GDI+ session is
// started for this one decode, without its background thread (so its
// notification hook is called as GDI+ requires), and everything of GDI+ is
// released before this returns: the handle keeps only its pixels. The
// picture is the frame or page GDI+ presents first, as stored (no EXIF
// turn), its rows read in GDI+'s own layout for 24 and 32 bits (so no
// converted copy is made) and as 32-bit straight alpha otherwise.
#pragma once

#include <windows.h>

#include "reader/decode/image_decoders.h"

// Takes memory (size bytes of the file) over and frees it, whatever the
// outcome. True once every row is in the target's sink.
bool gdiplus_decode(HGLOBAL memory, DWORD size, PixelTarget* target);
