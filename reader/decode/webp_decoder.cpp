#include "reader/decode/webp_decoder.h"

#include <string.h>

#include <webp/decode.h>
#include <webp/demux.h>

#include "reader/meta/embedded_profile.h"
#include "reader/meta/exif_orientation.h"

namespace {

const char* vp8_status_text(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    return "unknown status";
}

// Whether the extended header (VP8X, the first chunk) says the file
// carries EXIF metadata.
bool declares_exif(const uint8_t* bytes, size_t size)
{
    return size >= 21 && memcmp(bytes + 12, "VP8X", 4) == 0 && (bytes[20] & EXIF_FLAG) != 0;
}

// The orientation its EXIF chunk gives; false when the file declares one
// the demuxer cannot reach (damage, or no memory): turning the picture or
// not must not depend on that.
bool read_orientation(const WebPData& data, int* orientation, Status* error)
{
    *orientation = EXIF_ORIENTATION_NONE;
    if (!declares_exif(data.bytes, data.size))
        return true;
    WebPDemuxer* demux = WebPDemux(&data);
    WebPChunkIterator chunk;
    const bool found = demux && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk);
    if (found) {
        *orientation = exif_orientation_in_tiff(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    } else {
        status_set(error, REASON_MALFORMED, "libwebp: the EXIF chunk the header declares cannot be read");
    }
    WebPDemuxDelete(demux);
    return found;
}

// Only a file of the simple lossy format ("VP8 " as its one chunk) cannot
// carry alpha, and the library writes 255 for it. A lossless bitstream
// carries alpha values whatever its header's hint says, and an ALPH chunk
// may come without the extended header's flag: those are composited.
bool cannot_carry_alpha(const WebPData& data)
{
    return data.size >= 16 && memcmp(data.bytes + 12, "VP8 ", 4) == 0;
}

// A still picture, written by the library into the sink's rows.
bool decode_still(const WebPData& data, RowSink* sink, Status* error)
{
    const PixelLayout layout = cannot_carry_alpha(data) ? PIXELS_OPAQUE_BGRA32 : PIXELS_BGRA32;
    RowBatch batch;
    if (!row_sink_rows(sink, layout, 0, sink->height, &batch)) {
        status_set(error, REASON_NO_ROOM, "no room for the picture's rows");
        return false;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        status_set(error, REASON_LIBRARY, "libwebp: version mismatch");
        return false;
    }
    config.options.use_threads = 0;
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    // Rows running down in memory are the library's own flip.
    const bool upward = batch.stride < 0;
    const ptrdiff_t step = upward ? -batch.stride : batch.stride;
    config.options.flip = upward ? 1 : 0;
    config.output.u.RGBA.rgba = upward ? batch.first + static_cast<ptrdiff_t>(sink->height - 1) * batch.stride
                                       : batch.first;
    config.output.u.RGBA.stride = static_cast<int>(step);
    config.output.u.RGBA.size = static_cast<size_t>(step) * sink->height;
    const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        status_set(error, REASON_LIBRARY, "libwebp: %s", vp8_status_text(status));
        return false;
    }
    if (!row_sink_commit(sink, batch)) {
        status_set(error, REASON_NO_ROOM, "no room for a strip of converted rows");
        return false;
    }
    return true;
}

struct AnimDecoder {
    WebPAnimDecoder* decoder;
    ~AnimDecoder() { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

bool webp_recognises(const uint8_t* bytes, size_t size)
{
    return size >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WEBP", 4) == 0;
}

bool webp_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error)
{
    const WebPData data = {bytes, size};
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
    if (status != VP8_STATUS_OK) {
        status_set(error, REASON_LIBRARY, "libwebp: %s", vp8_status_text(status));
        return false;
    }
    int orientation = EXIF_ORIENTATION_NONE;
    if (!read_orientation(data, &orientation, error))
        return false;
    // The profile lies in the file's bytes: nothing to release.
    EmbeddedProfile profile;
    embedded_profile_webp(bytes, size, &profile);
    const PictureColour colour = {profile.data, profile.size, COLOUR_SOURCE_RGB, COLOUR_ORDER_BGR};
    if (!features.has_animation) {
        const PictureInfo info = {static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height),
                                  orientation, colour};
        RowSink* sink = prepare_sink(target, info, error);
        return sink && decode_still(data, sink, error);
    }

    // The first frame as the animation shows it: on its canvas, which
    // starts transparent. The decoder allocates the whole canvas as it is
    // made, so the target is asked first whether a picture of its size fits.
    const PictureInfo info = {static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height),
                              orientation, colour};
    RowSink* sink = prepare_sink(target, info, error);
    if (!sink)
        return false;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        status_set(error, REASON_LIBRARY, "libwebp: version mismatch");
        return false;
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    AnimDecoder animation = {WebPAnimDecoderNew(&data, &options)};
    WebPAnimInfo anim;
    if (!animation.decoder || !WebPAnimDecoderGetInfo(animation.decoder, &anim) || anim.frame_count == 0) {
        status_set(error, REASON_LIBRARY, "libwebp: not an animation it can read");
        return false;
    }
    if (anim.canvas_width != info.width || anim.canvas_height != info.height) {
        status_set(error, REASON_MALFORMED, "libwebp: a canvas of %ux%u, not the %ux%u the header says",
                   anim.canvas_width, anim.canvas_height, info.width, info.height);
        return false;
    }
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation.decoder, &canvas, &timestamp) || !canvas) {
        status_set(error, REASON_LIBRARY, "libwebp: the first frame does not decode");
        return false;
    }
    return row_sink_put(sink, PIXELS_BGRA32, 0, info.height, canvas, static_cast<ptrdiff_t>(info.width) * 4);
}
