// The output plug-in's entries and the one table the host binds to.
#include "host/output_plugin.h"

#include "writer/module/config_dialog.h"
#include "writer/module/export_frames.h"
#include "writer/settings/settings.h"

namespace {

int HOST_CALL func_output(OUTPUT_INFO* oip)
{
    return export_frames(oip);
}

int HOST_CALL func_config(HWND hwnd, HINSTANCE dll_hinst)
{
    run_config_dialog(hwnd, dll_hinst);
    return TRUE;
}

int HOST_CALL func_config_get(void* data, int size)
{
    return config_get(data, size);
}

int HOST_CALL func_config_set(void* data, int size)
{
    return config_set(data, size);
}

const char display_name[] = "Mivolet";
const char file_filter[] =
    "Bitmap File (*.bmp)\0*.bmp\0"
    "Gif File (*.gif)\0*.gif\0"
    "Jpeg File (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "PNG File(*.png)\0*.png\0"
    "Tiff File(*.tif,*.tiff)\0*.tif;*.tiff\0";  // the literal's NUL ends the run
static_assert(sizeof file_filter == 147, "filter run with its final NUL");
const char information[] = "Orbisk version 0.01 By Qelt";

OUTPUT_PLUGIN_TABLE output_plugin_table = {
    0,                  // flag
    display_name,       // name
    file_filter,        // file_filter
    information,        // information
    0,                  // reserved_16
    0,                  // reserved_20
    func_output,        // func_output
    func_config,        // func_config
    func_config_get,    // func_config_get
    func_config_set,    // func_config_set
    {0},                // reserved_40
};

}  // namespace

PLUGIN_TABLE_EXPORT(OUTPUT_PLUGIN_TABLE, GetOutputPluginTable)
{
    return &output_plugin_table;
}
