#include "writer/encode/webp_encoder.h"

#include <stdlib.h>

#include <webp/encode.h>

#include "writer/encode/file_buffer.h"

namespace {

// libwebp's effort settings (method 0..6, and for lossless the quality that
// picks its search), chosen for speed by measurement (docs/benchmark.md).
constexpr int LOSSY_METHOD = 2;
constexpr int LOSSLESS_METHOD = 0;
constexpr float LOSSLESS_EFFORT = 25.0f;
// Headers and chunks beside the pixels.
constexpr size_t FILE_SLACK = 64 * 1024;

}  // namespace

struct WebpEncoder {
    FrameGeometry geometry;
    WebPConfig config;
    FileBuffer file;
};

namespace {

int32_t clamped_quality(int32_t quality)
{
    return quality < 0 ? 0 : quality > 100 ? 100 : quality;
}

// libwebp's writer: the bytes go after those before them.
int append(const uint8_t* data, size_t size, const WebPPicture* picture)
{
    return file_buffer_append(&static_cast<WebpEncoder*>(picture->custom_ptr)->file, data, size) ? 1 : 0;
}

}  // namespace

WebpEncoder* webp_encoder_create(const FrameGeometry& geometry, int32_t quality)
{
    if (geometry.width > WEBP_MAX_DIMENSION || geometry.height > WEBP_MAX_DIMENSION)
        return nullptr;
    WebpEncoder* e = static_cast<WebpEncoder*>(calloc(1, sizeof(WebpEncoder)));
    if (e == nullptr)
        return nullptr;
    e->geometry = geometry;
    const int32_t q = clamped_quality(quality);
    bool made = WebPConfigInit(&e->config) != 0;
    if (made && q >= WEBP_LOSSLESS_QUALITY) {
        e->config.lossless = 1;
        e->config.method = LOSSLESS_METHOD;
        e->config.quality = LOSSLESS_EFFORT;
        // Pixels under no alpha are stored as they are: the file decodes exactly.
        e->config.exact = 1;
    } else if (made) {
        made = WebPConfigPreset(&e->config, WEBP_PRESET_DEFAULT, static_cast<float>(q)) != 0;
        e->config.method = LOSSY_METHOD;
    }
    e->config.thread_level = 0;
    // A frame's file: lossy ones stay far below the raw pixels, lossless
    // ones near them at worst; a larger file grows the buffer.
    const size_t pixels = static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height);
    if (!made || WebPValidateConfig(&e->config) == 0 || !file_buffer_reserve(&e->file, pixels * 3 + FILE_SLACK)) {
        webp_encoder_free(e);
        return nullptr;
    }
    return e;
}

size_t webp_encode(WebpEncoder* e, const uint8_t* rows, const uint8_t** data)
{
    const FrameGeometry& g = e->geometry;
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0)
        return 0;
    picture.width = g.width;
    picture.height = g.height;
    picture.use_argb = e->config.lossless;
    picture.writer = append;
    picture.custom_ptr = e;
    e->file.size = 0;
    // The host's rows are bottom-up: the top row is the last, read upwards.
    const int stride = static_cast<int>(g.stride);
    const uint8_t* top = rows + (g.frame_bytes - g.stride);
    const bool encoded = WebPPictureImportBGR(&picture, top, -stride) != 0 &&
                         WebPEncode(&e->config, &picture) != 0;
    WebPPictureFree(&picture);
    if (!encoded || e->file.size == 0)
        return 0;
    *data = e->file.data;
    return e->file.size;
}

void webp_encoder_free(WebpEncoder* e)
{
    if (e == nullptr)
        return;
    file_buffer_free(&e->file);
    free(e);
}
