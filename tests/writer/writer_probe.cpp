#include "writer_probe.h"

#include "writer/module/export_frames.h"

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

extern "C" const Status* HOST_EXPORT_CALL GetWriterLastStatus(void)
{
    return &export_last_status;
}
