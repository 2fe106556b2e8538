#include "writer/jpeg_encoder.h"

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
};

// Library errors return through jpeg_encode instead of ending the process.
void error_exit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->escape, 1);
}

void output_message(j_common_ptr) {}

void emit_message(j_common_ptr, int) {}

} // namespace

struct JpegEncoder {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    jpeg_destination_mgr destination;
    int32_t height;
    size_t stride;
    JSAMPROW* row_pointers;  // one per row, top of the picture first
    JOCTET* buffer;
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

// The largest file a frame can give (libjpeg-turbo's own bound for 4:2:0,
// whole MCUs, plus room for the headers and tables).
uint64_t output_bound(int32_t width, int32_t height)
{
    const uint64_t w = (static_cast<uint64_t>(width) + 15) & ~static_cast<uint64_t>(15);
    const uint64_t h = (static_cast<uint64_t>(height) + 15) & ~static_cast<uint64_t>(15);
    return w * h * 3 + 2048;
}

// Makes the compress object and gives it every setting; false on a library error.
bool make_object(JpegEncoder* encoder, int32_t width, int32_t height, int32_t quality)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    cinfo->err = jpeg_std_error(&encoder->error.base);
    encoder->error.base.error_exit = error_exit;
    encoder->error.base.output_message = output_message;
    encoder->error.base.emit_message = emit_message;
    if (setjmp(encoder->error.escape))
        return false;
    jpeg_create_compress(cinfo);
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    // 4:2:0: luma 2x2, chroma 1x1.
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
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

JpegEncoder* jpeg_encoder_create(int32_t width, int32_t height, int32_t quality)
{
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return nullptr;
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~static_cast<uint64_t>(3);
    const uint64_t bound = output_bound(width, height);
    if (stride * static_cast<uint64_t>(height) > INT32_MAX || bound > INT32_MAX)
        return nullptr;
    quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;

    JpegEncoder* encoder = static_cast<JpegEncoder*>(calloc(1, sizeof(JpegEncoder)));
    if (!encoder)
        return nullptr;
    encoder->height = height;
    encoder->stride = static_cast<size_t>(stride);
    encoder->capacity = static_cast<size_t>(bound);
    encoder->row_pointers = static_cast<JSAMPROW*>(calloc(static_cast<size_t>(height), sizeof(JSAMPROW)));
    encoder->buffer = static_cast<JOCTET*>(malloc(encoder->capacity));

    if (!encoder->row_pointers || !encoder->buffer || !make_object(encoder, width, height, quality)) {
        jpeg_encoder_free(encoder);
        return nullptr;
    }
    return encoder;
}

bool jpeg_encode(JpegEncoder* encoder, const uint8_t* rows, const uint8_t** data, size_t* size)
{
    if (!encoder || !rows || !data || !size)
        return false;
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    // Host row 0 is the bottom of the picture.
    for (int32_t y = 0; y < encoder->height; ++y)
        encoder->row_pointers[y] =
            const_cast<JSAMPROW>(rows + static_cast<size_t>(encoder->height - 1 - y) * encoder->stride);
    if (setjmp(encoder->error.escape)) {
        jpeg_abort_compress(cinfo);
        return false;
    }
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height)
        jpeg_write_scanlines(cinfo, encoder->row_pointers + cinfo->next_scanline,
                             cinfo->image_height - cinfo->next_scanline);
    jpeg_finish_compress(cinfo);
    *data = encoder->buffer;
    *size = encoder->capacity - cinfo->dest->free_in_buffer;
    return true;
}

void jpeg_encoder_free(JpegEncoder* encoder)
{
    if (!encoder)
        return;
    // A compress object exists once its memory manager does.
    if (encoder->cinfo.mem)
        jpeg_destroy_compress(&encoder->cinfo);
    free(encoder->buffer);
    free(encoder->row_pointers);
    free(encoder);
}
