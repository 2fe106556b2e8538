#include "export_frames.h"

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include "frame_name.h"
#include "gdiplus_writer.h"
#include "image_format.h"
#include "settings.h"

using Gdiplus::EncoderParameters;
using Gdiplus::GpBitmap;

namespace {

// A trail byte of a two-byte character may be 0x5C or 0x2E; only the ANSI
// code page knows which bytes lead.
bool is_ansi_lead_byte(unsigned char byte)
{
    return IsDBCSLeadByte(byte) != FALSE;
}

struct GdiplusSession {
    ULONG_PTR token = gdiplus_start();
    ~GdiplusSession() { if (token != 0) gdiplus_stop(token); }
};

struct FrameSection {
    void* bits = nullptr;
    HBITMAP handle;
    explicit FrameSection(const BITMAPINFO* header) : handle(frame_section_create(header, &bits)) {}
    ~FrameSection() { if (handle != nullptr) frame_section_delete(handle); }
};

struct FrameImage {
    GpBitmap* image;
    explicit FrameImage(HBITMAP section) : image(image_from_section(section)) {}
    ~FrameImage() { if (image != nullptr) image_dispose(image); }
};

// Everything that stays the same for every frame of one export.
struct ExportPlan {
    BITMAPINFO header;
    char path[NAME_BUFFER_SIZE];    // directory part, then each frame's name
    char base[NAME_BUFFER_SIZE];
    char ext[NAME_BUFFER_SIZE];     // as the host spelled it
    size_t name_pos;
    char16_t lower_ext[NAME_BUFFER_SIZE];
    size_t frame_bytes;
    CLSID encoder;
    LONG quality;
    EncoderParameters quality_params;
    const EncoderParameters* params;    // null: the encoder's defaults
};

// Copies and splits the output file name; false when it does not fit.
bool plan_names(const char* output_file, ExportPlan* plan)
{
    if (output_file == nullptr)
        return false;
    const size_t length = strnlen(output_file, NAME_BUFFER_SIZE);
    if (length >= NAME_BUFFER_SIZE)
        return false;
    memcpy(plan->path, output_file, length + 1);

    const NameSplit split = split_output_name(plan->path, is_ansi_lead_byte);
    plan->name_pos = split.name_pos;
    memcpy(plan->ext, plan->path + split.dot_pos, length - split.dot_pos + 1);
    plan->path[split.dot_pos] = '\0';
    memcpy(plan->base, plan->path + split.name_pos, split.dot_pos - split.name_pos + 1);

    WCHAR wide[NAME_BUFFER_SIZE];
    int wide_length = MultiByteToWideChar(CP_ACP, 0, plan->ext, -1, wide, NAME_BUFFER_SIZE);
    if (wide_length <= 0)
        return false;
    CharLowerBuffW(wide, static_cast<DWORD>(wide_length - 1));
    for (int i = 0; i < wide_length; ++i)
        plan->lower_ext[i] = static_cast<char16_t>(wide[i]);
    return true;
}

// The frame header of format 0; false for sizes no section can hold or
// that disagree with the host's frame byte size.
bool plan_frames(const OUTPUT_INFO* oip, ExportPlan* plan)
{
    if (oip->width <= 0 || oip->height <= 0)
        return false;
    const uint64_t stride = (static_cast<uint64_t>(oip->width) * 3 + 3) & ~static_cast<uint64_t>(3);
    const uint64_t bytes = stride * static_cast<uint64_t>(oip->height);
    if (bytes > INT32_MAX || oip->frame_bytes < 0 || static_cast<uint64_t>(oip->frame_bytes) != bytes)
        return false;
    plan->frame_bytes = static_cast<size_t>(bytes);

    memset(&plan->header, 0, sizeof plan->header);
    BITMAPINFOHEADER& h = plan->header.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = oip->width;
    h.biHeight = oip->height;   // positive: rows run bottom-up
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    return true;
}

// Finds the encoder once, and for ".jpg"/".jpeg" fixes the quality as Pos
// stands now: a later change of the setting does not reach this export.
bool plan_encoder(ExportPlan* plan)
{
    plan->params = nullptr;
    switch (choose_frame_encoding(plan->lower_ext)) {
    case FrameEncoding::jpeg_quality:
        if (!find_encoder_by_mime(L"image/jpeg", &plan->encoder))
            return false;
        plan->quality = Pos;
        plan->quality_params.Count = 1;
        plan->quality_params.Parameter[0].Guid = Gdiplus::EncoderQuality;
        plan->quality_params.Parameter[0].NumberOfValues = 1;
        plan->quality_params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
        plan->quality_params.Parameter[0].Value = &plan->quality;
        plan->params = &plan->quality_params;
        return true;
    case FrameEncoding::jpeg_default:
        return find_encoder_by_format(Gdiplus::ImageFormatJPEG, &plan->encoder);
    case FrameEncoding::png:
        return find_encoder_by_format(Gdiplus::ImageFormatPNG, &plan->encoder);
    case FrameEncoding::bmp:
        break;
    }
    return find_encoder_by_format(Gdiplus::ImageFormatBMP, &plan->encoder);
}

// Names, converts and saves one fetched frame. On failure nothing of the
// frame is left on disk.
bool write_frame(ExportPlan* plan, int index, const void* pixels)
{
    char number[NAME_BUFFER_SIZE];
    // Only an acceptable pattern reaches the formatter; its longest text
    // fits the number buffer.
    wsprintfA(number, frame_format_in_use(), index);
    if (!compose_frame_name(plan->path, sizeof plan->path, plan->name_pos,
                            plan->base, number, plan->ext))
        return false;
    WCHAR file[NAME_BUFFER_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, plan->path, -1, file, NAME_BUFFER_SIZE) <= 0)
        return false;

    FrameSection section(&plan->header);
    if (section.handle == nullptr)
        return false;
    memcpy(section.bits, pixels, plan->frame_bytes);
    FrameImage image(section.handle);
    if (image.image == nullptr)
        return false;
    if (!image_save(image.image, file, plan->encoder, plan->params)) {
        remove_partial_file(file);
        return false;
    }
    return true;
}

}  // namespace

int export_frames(const OUTPUT_INFO* oip)
{
    if (oip == nullptr)
        return 0;
    ExportPlan plan;
    if (!plan_names(oip->output_file, &plan))
        return 0;
    const int frame_count = oip->frame_count;
    if (frame_count <= 0)
        return 1;
    if (!plan_frames(oip, &plan))
        return 0;

    GdiplusSession session;
    if (session.token == 0 || !plan_encoder(&plan))
        return 0;

    for (int i = 0; i < frame_count; ++i) {
        if (oip->is_abort())
            break;
        oip->show_progress(i, frame_count);
        const void* pixels = oip->get_video(i, FRAME_FORMAT_DIB24);
        if (pixels == nullptr || !write_frame(&plan, i, pixels))
            return 0;
        oip->frame_done();
    }
    return 1;
}
