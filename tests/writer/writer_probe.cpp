/*
 * Hands out one static record of pointers, so writes through it reach the module's own state.
 */
#include "writer_probe.h"

namespace {
WriterProbe probe = {
    &writer_platform,
    &Pos,
    &config,
    {frame_stream_create, frame_stream_interface, frame_stream_rewind, frame_stream_data, frame_stream_size,
     frame_stream_free},
};
}

extern "C" WriterProbe* HOST_EXPORT_CALL GetWriterProbe(void)
{
    return &probe;
}
