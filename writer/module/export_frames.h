// The export loop behind the output entry: writes every frame of the
// host's video as its own image file.
#pragma once

#include "host/output_plugin.h"

// Returns 1 when every frame was written or the host aborted, 0 when the
// export had to stop on a failure (files of earlier frames stay complete).
int export_frames(const OUTPUT_INFO* oip);
