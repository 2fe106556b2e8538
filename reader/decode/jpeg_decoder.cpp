#include "reader/decode/jpeg_decoder.h"

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>

#include "reader/meta/embedded_profile.h"
#include "reader/meta/exif_orientation.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
    Status* error;
};

// Every library error, and a file that ends early, returns through
// longjmp to jpeg_decode with the library's message kept.
[[noreturn]] void escape(j_common_ptr cinfo)
{
    ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    manager->base.format_message(cinfo, message);
    status_set(manager->error, REASON_LIBRARY, "libjpeg: %s", message);
    longjmp(manager->escape, 1);
}

void error_exit(j_common_ptr cinfo)
{
    escape(cinfo);
}

// Level -1 is a warning. Only the one for a file that ends before its
// picture ends the decode; the source then hands the library a made-up
// end marker and the rest would come out grey.
void emit_message(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        escape(cinfo);
}

void output_message(j_common_ptr) {}

// Everything that must survive a longjmp lives here, in memory.
struct Decode {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    RowSink* sink;
    EmbeddedProfile profile;
};

// What the rows hold: grey comes out as BGRX with the level in each channel.
ColourSource colour_source(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.out_color_space == JCS_CMYK)
        return cinfo.saw_Adobe_marker ? COLOUR_SOURCE_CMYK_INVERTED : COLOUR_SOURCE_CMYK;
    return cinfo.jpeg_color_space == JCS_GRAYSCALE ? COLOUR_SOURCE_GREY : COLOUR_SOURCE_RGB;
}

bool run(Decode* d, const uint8_t* bytes, size_t size, PixelTarget* target)
{
    jpeg_decompress_struct* cinfo = &d->cinfo;
    jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
    // With an image required, a file of tables only ends in error_exit; the
    // memory source never suspends.
    jpeg_read_header(cinfo, TRUE);
    PixelLayout layout = PIXELS_OPAQUE_BGRA32;
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        cinfo->out_color_space = JCS_CMYK;
        layout = cinfo->saw_Adobe_marker ? PIXELS_INVERTED_CMYK32 : PIXELS_CMYK32;
    } else {
        cinfo->out_color_space = JCS_EXT_BGRX;  // the fourth byte comes out as 255
    }
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    if (!embedded_profile_jpeg(bytes, size, &d->profile)) {
        status_set(d->errors.error, REASON_NO_MEMORY, "no memory for the colour profile");
        return false;
    }
    const PictureInfo info = {cinfo->image_width, cinfo->image_height, exif_orientation(bytes, size),
                              {d->profile.data, d->profile.size, colour_source(*cinfo), COLOUR_ORDER_BGR}};
    d->sink = prepare_sink(target, info, d->errors.error);
    embedded_profile_release(&d->profile);
    if (!d->sink)
        return false;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != info.width || cinfo->output_height != info.height ||
        cinfo->output_components != 4) {
        status_set(d->errors.error, REASON_MALFORMED, "unexpected output %ux%u x%d", cinfo->output_width, cinfo->output_height,
                         cinfo->output_components);
        return false;
    }
    // The sink has the output's height: the strips read every scanline.
    // No jpeg_finish_decompress after them: every row is in place, and what
    // follows the picture in the file is of no use.
    return fill_in_strips(d->sink, layout, d->errors.error, [cinfo](const RowBatch& batch) {
        JSAMPROW rows[SINK_STRIP_ROWS];
        for (uint32_t i = 0; i < batch.count; ++i)
            rows[i] = batch.first + static_cast<ptrdiff_t>(i) * batch.stride;
        for (uint32_t done = 0; done < batch.count;)
            done += jpeg_read_scanlines(cinfo, rows + done, batch.count - done);
        return true;
    });
}

}  // namespace

bool jpeg_recognises(const uint8_t* bytes, size_t size)
{
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool jpeg_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error)
{
    Decode d = {};
    d.errors.error = error;
    d.cinfo.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = error_exit;
    d.errors.base.emit_message = emit_message;
    d.errors.base.output_message = output_message;
    volatile bool decoded = false;
    if (setjmp(d.errors.escape) == 0) {
        jpeg_create_decompress(&d.cinfo);
        decoded = run(&d, bytes, size, target);
    }
    // A decompress object exists once its memory manager does.
    if (d.cinfo.mem)
        jpeg_destroy_decompress(&d.cinfo);
    embedded_profile_release(&d.profile);
    return decoded;
}
