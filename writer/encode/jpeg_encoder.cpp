#include "writer/encode/jpeg_encoder.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// JFIF density: dots per inch.
constexpr UINT16 JPEG_DPI = 96;
// The DCT: the accurate integer one (see bench/png_choice.cpp for the figures against the fast one).
constexpr J_DCT_METHOD JPEG_DCT = JDCT_ISLOW;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
    char message[JMSG_LENGTH_MAX];   // the library's words for the last error
};

// Library errors return through jpeg_encode instead of ending the process.
void error_exit(j_common_ptr cinfo)
{
    ErrorManager* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    error->base.format_message(cinfo, error->message);
    longjmp(error->escape, 1);
}

// The library's last error as a status: its own words, and no memory
// where its memory manager was refused.
void report_library_error(const ErrorManager& error, Status* status)
{
    const Reason reason = error.base.msg_code == JERR_OUT_OF_MEMORY ? REASON_NO_MEMORY : REASON_LIBRARY;
    status_set(status, reason, "libjpeg: %s", error.message);
}

void output_message(j_common_ptr) {}

void emit_message(j_common_ptr, int) {}

} // namespace

struct JpegEncoder {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    jpeg_destination_mgr destination;
    FrameGeometry geometry;
    JSAMPROW* row_pointers;  // one per row, top of the picture first
    JOCTET* buffer;          // the caller's
    size_t capacity;
};

namespace {

void init_destination(j_compress_ptr cinfo)
{
    JpegEncoder* encoder = reinterpret_cast<JpegEncoder*>(cinfo->client_data);
    cinfo->dest->next_output_byte = encoder->buffer;
    cinfo->dest->free_in_buffer = encoder->capacity;
}

// Called only when the buffer is full: the bound did not hold, so the frame fails.
boolean empty_output_buffer(j_compress_ptr cinfo)
{
    cinfo->err->msg_code = JERR_BUFFER_SIZE;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    return FALSE;
}

void term_destination(j_compress_ptr) {}

int32_t clamped_quality(int32_t quality)
{
    return quality < 0 ? 0 : quality > 100 ? 100 : quality;
}

bool full_chroma(int32_t quality)
{
    return clamped_quality(quality) >= JPEG_FULL_CHROMA_QUALITY;
}

// The bound libjpeg-turbo itself guarantees (tjBufSize): the picture in
// whole MCUs, at most 2 bytes for every sample of every component, and
// 2048 bytes for the headers and tables (ours take about 600). Per pixel
// 4:2:0 has 1 luma and 2 x 1/4 chroma samples in 16x16 MCUs: 3 bytes;
// 4:4:4 has 3 samples in 8x8 MCUs: 6 bytes.
uint64_t output_bound(const FrameGeometry& geometry, bool full)
{
    const uint64_t mcu = full ? 8 : 16;
    const uint64_t bytes_per_pixel = full ? 6 : 3;
    const uint64_t w = (static_cast<uint64_t>(geometry.width) + mcu - 1) / mcu * mcu;
    const uint64_t h = (static_cast<uint64_t>(geometry.height) + mcu - 1) / mcu * mcu;
    return w * h * bytes_per_pixel + 2048;
}

// Makes the compress object and gives it every setting; false on a library error.
bool make_object(JpegEncoder* encoder, int32_t quality)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    cinfo->err = jpeg_std_error(&encoder->error.base);
    encoder->error.base.error_exit = error_exit;
    encoder->error.base.output_message = output_message;
    encoder->error.base.emit_message = emit_message;
    if (setjmp(encoder->error.escape))
        return false;
    jpeg_create_compress(cinfo);
    cinfo->image_width = static_cast<JDIMENSION>(encoder->geometry.width);
    cinfo->image_height = static_cast<JDIMENSION>(encoder->geometry.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    // 4:2:0: luma 2x2, chroma 1x1; 4:4:4: all 1x1.
    const int luma_factor = full_chroma(quality) ? 1 : 2;
    cinfo->comp_info[0].h_samp_factor = luma_factor;
    cinfo->comp_info[0].v_samp_factor = luma_factor;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
    // The standard quality scaling of the standard tables, limited to baseline values.
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->optimize_coding = FALSE;   // the standard Huffman tables
    cinfo->arith_code = FALSE;
    cinfo->dct_method = JPEG_DCT;
    cinfo->smoothing_factor = 0;
    cinfo->restart_interval = 0;
    cinfo->restart_in_rows = 0;
    cinfo->write_JFIF_header = TRUE;
    cinfo->JFIF_major_version = 1;
    cinfo->JFIF_minor_version = 1;
    cinfo->density_unit = 1;
    cinfo->X_density = JPEG_DPI;
    cinfo->Y_density = JPEG_DPI;
    cinfo->write_Adobe_marker = FALSE;
    cinfo->client_data = encoder;
    encoder->destination.init_destination = init_destination;
    encoder->destination.empty_output_buffer = empty_output_buffer;
    encoder->destination.term_destination = term_destination;
    cinfo->dest = &encoder->destination;
    return true;
}

} // namespace

size_t jpeg_file_bound(const FrameGeometry& geometry, int32_t quality)
{
    if (geometry.width > JPEG_MAX_DIMENSION || geometry.height > JPEG_MAX_DIMENSION)
        return 0;
    const uint64_t bound = output_bound(geometry, full_chroma(quality));
    return bound > INT32_MAX ? 0 : static_cast<size_t>(bound);
}

JpegEncoder* jpeg_encoder_create(const FrameGeometry& geometry, int32_t quality, uint8_t* out,
                                 size_t out_capacity, Status* status)
{
    if (out == nullptr || jpeg_file_bound(geometry, quality) == 0) {
        status_set(status, REASON_TOO_LARGE, "JPEG: a side over %d, or no buffer for the file",
                   static_cast<int>(JPEG_MAX_DIMENSION));
        return nullptr;
    }
    JpegEncoder* encoder = static_cast<JpegEncoder*>(calloc(1, sizeof(JpegEncoder)));
    if (!encoder) {
        status_set(status, REASON_NO_MEMORY, "JPEG: the encoder");
        return nullptr;
    }
    encoder->geometry = geometry;
    encoder->buffer = out;
    encoder->capacity = out_capacity;
    encoder->row_pointers =
        static_cast<JSAMPROW*>(calloc(static_cast<size_t>(geometry.height), sizeof(JSAMPROW)));
    bool made = false;
    if (!encoder->row_pointers)
        status_set(status, REASON_NO_MEMORY, "JPEG: the row pointers");
    else if (!(made = make_object(encoder, clamped_quality(quality))))
        report_library_error(encoder->error, status);
    if (!made) {
        jpeg_encoder_free(encoder);
        return nullptr;
    }
    return encoder;
}

size_t jpeg_encode(JpegEncoder* encoder, const uint8_t* rows, Status* status)
{
    if (!encoder || !rows) {
        status_set(status, REASON_UNSUPPORTED, "JPEG: no encoder or no rows");
        return 0;
    }
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    const FrameGeometry& g = encoder->geometry;
    // Host row 0 is the bottom of the picture.
    for (int32_t y = 0; y < g.height; ++y)
        encoder->row_pointers[y] = const_cast<JSAMPROW>(rows + static_cast<size_t>(g.height - 1 - y) * g.stride);
    if (setjmp(encoder->error.escape)) {
        report_library_error(encoder->error, status);
        jpeg_abort_compress(cinfo);
        return 0;
    }
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height)
        jpeg_write_scanlines(cinfo, encoder->row_pointers + cinfo->next_scanline,
                             cinfo->image_height - cinfo->next_scanline);
    jpeg_finish_compress(cinfo);
    return encoder->capacity - cinfo->dest->free_in_buffer;
}

void jpeg_encoder_free(JpegEncoder* encoder)
{
    if (!encoder)
        return;
    // A compress object exists once its memory manager does.
    if (encoder->cinfo.mem)
        jpeg_destroy_compress(&encoder->cinfo);
    free(encoder->row_pointers);
    free(encoder);
}
