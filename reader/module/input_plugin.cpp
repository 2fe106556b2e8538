// The input plug-in's entries and the one table the host binds to.
#include "host/input_plugin.h"

#include "reader/module/image_handle.h"

namespace {

constexpr int32_t FRAME_RATE = 30;
constexpr int32_t FRAME_SCALE = 1;

void* HOST_CALL func_open(const char* file)
{
    return image_handle_open(file);
}

// The host may hand back the null a failed open gave it.
int HOST_CALL func_close(void* ih)
{
    image_handle_close(static_cast<BITMAPRAPPER*>(ih));
    return 1;
}

// Six stores; every other byte of the record stays as the host left it.
int HOST_CALL func_info_get(void* ih, INPUT_INFO* iip)
{
    BITMAPRAPPER* handle = static_cast<BITMAPRAPPER*>(ih);
    if (!handle || !iip)
        return 0;
    iip->flag = 1;
    iip->rate = FRAME_RATE;
    iip->scale = FRAME_SCALE;
    iip->frame_count = 1;
    iip->format = &handle->header;
    iip->code = 0;
    return 1;
}

// Every frame is the one picture: one block copy of the pixels prepared at
// open (0 when they cannot be mapped to copy them). The count cannot wrap:
// open refuses pictures whose count would reach 2^31.
int HOST_CALL func_read_video(void* ih, int /*frame*/, void* buf)
{
    BITMAPRAPPER* handle = static_cast<BITMAPRAPPER*>(ih);
    if (!handle || !buf)
        return 0;
    return image_handle_read(handle, buf);
}

const char plugin_name[] = "CLR Talvis";
const char file_filter[] =
    "Gif File (*.gif)\0*.gif\0"
    "Jpeg File (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "PNG File(*.png)\0*.png\0"
    "Tiff File(*.tif,*.tiff)\0*.tif;*.tiff\0";  // the literal's NUL ends the run
static_assert(sizeof file_filter == 121, "filter run with its final NUL");
const char information[] = "Talvis version 0.01 By Qelt";

INPUT_PLUGIN_TABLE input_plugin_table = {
    1,                  // flag
    plugin_name,        // name
    file_filter,        // file_filter
    information,        // information
    0,                  // reserved_16
    0,                  // reserved_20
    func_open,          // func_open
    func_close,         // func_close
    func_info_get,      // func_info_get
    func_read_video,    // func_read_video
    {0},                // reserved_40
};

}  // namespace

PLUGIN_TABLE_EXPORT(INPUT_PLUGIN_TABLE, GetInputPluginTable)
{
    return &input_plugin_table;
}
