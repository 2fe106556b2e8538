/*
 * Lays out the two headers of an uncompressed 24-bit BMP byte by byte, low byte first, so neither
 * struct padding nor the machine's byte order matters. Sizes are checked before the first store,
 * so a false return leaves out untouched.
 */
#include "writer/bmp_encoder.h"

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

bool bmp_headers(int32_t width, int32_t height, uint8_t out[BMP_HEADERS_SIZE])
{
    if (width <= 0 || height <= 0)
        return false;
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15, rounded up to 16. The 64-bit
    // arithmetic holds the product for any positive int32_t width and height.
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~static_cast<uint64_t>(3);
    const uint64_t image = stride * static_cast<uint64_t>(height);
    // With this limit, adding the headers below cannot wrap the 32-bit file size.
    if (image > INT32_MAX)
        return false;
    const uint32_t file = static_cast<uint32_t>(image + BMP_HEADERS_SIZE);

    uint8_t* f = out;              // BITMAPFILEHEADER
    f[0] = 'B';
    f[1] = 'M';
    put32(f + 2, file);            // bfSize
    put32(f + 6, 0);               // bfReserved1, bfReserved2
    put32(f + 10, BMP_HEADERS_SIZE);  // bfOffBits
    uint8_t* i = out + 14;         // BITMAPINFOHEADER
    put32(i + 0, 40);              // biSize
    put32(i + 4, static_cast<uint32_t>(width));
    put32(i + 8, static_cast<uint32_t>(height));  // positive: bottom-up
    put16(i + 12, 1);              // biPlanes
    put16(i + 14, 24);             // biBitCount
    put32(i + 16, 0);              // biCompression: BI_RGB
    put32(i + 20, static_cast<uint32_t>(image));  // biSizeImage
    put32(i + 24, PELS_PER_METRE); // biXPelsPerMeter
    put32(i + 28, PELS_PER_METRE); // biYPelsPerMeter
    put32(i + 32, 0);              // biClrUsed
    put32(i + 36, 0);              // biClrImportant
    return true;
}
