/*
 * Gives tests pointers to the writer's live state through one static struct.
 */
#include "writer_probe.h"

namespace {
WriterProbe probe = {
    &writer_platform,
    &Pos,
    &config,
};
}

extern "C" WriterProbe* HOST_EXPORT_CALL GetWriterProbe(void)
{
    return &probe;
}
