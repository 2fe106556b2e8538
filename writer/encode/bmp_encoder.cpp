#include "writer/encode/bmp_encoder.h"

namespace {

// 96 dpi as the platform writes it: 96 / 0.0254 rounded.
constexpr uint32_t PELS_PER_METRE = 3780;

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

} // namespace

void bmp_headers(const FrameGeometry& geometry, uint8_t out[BMP_HEADERS_SIZE])
{
    const uint32_t image = static_cast<uint32_t>(geometry.frame_bytes);
    const uint32_t file = image + static_cast<uint32_t>(BMP_HEADERS_SIZE);

    uint8_t* f = out;              // BITMAPFILEHEADER
    f[0] = 'B';
    f[1] = 'M';
    put32(f + 2, file);            // bfSize
    put32(f + 6, 0);               // bfReserved1, bfReserved2
    put32(f + 10, BMP_HEADERS_SIZE);  // bfOffBits
    uint8_t* i = out + 14;         // BITMAPINFOHEADER
    put32(i + 0, 40);              // biSize
    put32(i + 4, static_cast<uint32_t>(geometry.width));
    put32(i + 8, static_cast<uint32_t>(geometry.height));  // positive: bottom-up
    put16(i + 12, 1);              // biPlanes
    put16(i + 14, 24);             // biBitCount
    put32(i + 16, 0);              // biCompression: BI_RGB
    put32(i + 20, image);          // biSizeImage
    put32(i + 24, PELS_PER_METRE); // biXPelsPerMeter
    put32(i + 28, PELS_PER_METRE); // biYPelsPerMeter
    put32(i + 32, 0);              // biClrUsed
    put32(i + 36, 0);              // biClrImportant
}
