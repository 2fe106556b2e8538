#include "writer/module/export_frames.h"

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include "writer/win32/frame_file.h"
#include "writer/encode/frame_formats.h"
#include "writer/naming/frame_name.h"
#include "writer/naming/image_format.h"
#include "writer/settings/settings.h"
#include "writer/win32/writer_platform.h"

namespace {

// A trail byte of a two-byte character may be 0x5C or 0x2E; only the ANSI
// code page knows which bytes lead.
bool is_ansi_lead_byte(unsigned char byte)
{
    return IsDBCSLeadByte(byte) != FALSE;
}

// The export's names: what stays the same for every frame.
struct ExportNames {
    char path[NAME_BUFFER_BYTES];    // directory part, then each frame's name
    char base[NAME_BUFFER_BYTES];
    char ext[NAME_BUFFER_BYTES];     // as the host spelled it
    size_t name_pos;
    char16_t lower_ext[NAME_BUFFER_UNITS];
};

// Copies and splits the output file name; false when it does not fit.
bool plan_names(const char* output_file, ExportNames* names)
{
    if (output_file == nullptr)
        return false;
    const size_t length = strnlen(output_file, NAME_BUFFER_BYTES);
    if (length >= NAME_BUFFER_BYTES)
        return false;
    memcpy(names->path, output_file, length + 1);

    const NameSplit split = split_output_name(names->path, is_ansi_lead_byte);
    names->name_pos = split.name_pos;
    memcpy(names->ext, names->path + split.dot_pos, length - split.dot_pos + 1);
    names->path[split.dot_pos] = '\0';
    memcpy(names->base, names->path + split.name_pos, split.dot_pos - split.name_pos + 1);

    WCHAR wide[NAME_BUFFER_UNITS];
    int wide_length = MultiByteToWideChar(CP_ACP, 0, names->ext, -1, wide, NAME_BUFFER_UNITS);
    if (wide_length <= 0)
        return false;
    CharLowerBuffW(wide, static_cast<DWORD>(wide_length - 1));
    for (int i = 0; i < wide_length; ++i)
        names->lower_ext[i] = static_cast<char16_t>(wide[i]);
    return true;
}

// Format 0 for the record's sizes; false for sizes no frame can have or
// that disagree with the host's frame byte size.
bool plan_geometry(const OUTPUT_INFO* oip, FrameGeometry* geometry)
{
    return frame_geometry_make(oip->width, oip->height, geometry) && oip->frame_bytes >= 0 &&
           static_cast<size_t>(oip->frame_bytes) == geometry->frame_bytes;
}

// Forms frame index's name in the path buffer and as the file calls take it.
bool name_frame(ExportNames* names, int index, WCHAR* file)
{
    char number[NAME_BUFFER_BYTES];
    const char* pattern = frame_format_in_use();
    if (!format_frame_number(number, sizeof number, pattern, CONFIG_BLOB_SIZE, index) ||
        !compose_frame_name(names->path, sizeof names->path, names->name_pos,
                            names->base, number, names->ext))
        return false;
    return MultiByteToWideChar(CP_ACP, 0, names->path, -1, file, NAME_BUFFER_UNITS) > 0;
}

// The chosen format's state for one export, released on every way out.
struct OpenFormat {
    const FrameFormat& format;
    ExportEncoder encoder;
    bool ready;
    OpenFormat(const FrameFormat& f, const FrameGeometry& geometry) : format(f)
    {
        encoder.geometry = geometry;
        const uint32_t refused = c_heap_refusals();
        ready = format.open(&encoder) && c_heap_refusals() == refused;
    }
    ~OpenFormat() { format.close(&encoder); }
};

}  // namespace

int export_frames(const OUTPUT_INFO* oip)
{
    if (oip == nullptr)
        return 0;
    ExportNames names;
    if (!plan_names(oip->output_file, &names))
        return 0;
    const int frame_count = oip->frame_count;
    if (frame_count <= 0)
        return 1;
    FrameGeometry geometry;
    if (!plan_geometry(oip, &geometry))
        return 0;

    OpenFormat open(frame_format(choose_frame_encoding(names.lower_ext)), geometry);
    if (!open.ready)
        return 0;

    TemporaryNaming temporary_naming = temporary_naming_for_export();
    for (int i = 0; i < frame_count; ++i) {
        if (oip->is_abort())
            break;
        oip->show_progress(i, frame_count);
        const void* pixels = oip->get_video(i, FRAME_FORMAT_DIB24);
        if (pixels == nullptr)
            return 0;
        WCHAR file[NAME_BUFFER_UNITS];
        FrameBytes bytes;
        const uint32_t refused = c_heap_refusals();
        if (!name_frame(&names, i, file) ||
            !open.format.encode(&open.encoder, static_cast<const uint8_t*>(pixels), &bytes) ||
            c_heap_refusals() != refused || !frame_file_write(file, bytes, &temporary_naming))
            return 0;
        oip->frame_done();
    }
    return 1;
}
