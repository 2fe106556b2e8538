#include "writer/encode/bmp_encoder.h"

#include "common/byte_order.h"

namespace {

// 96 dpi as the platform writes it: 96 / 0.0254 rounded.
constexpr uint32_t PELS_PER_METRE = 3780;

} // namespace

void bmp_headers(const FrameGeometry& geometry, uint8_t out[BMP_HEADERS_SIZE])
{
    const uint32_t image = static_cast<uint32_t>(geometry.frame_bytes);
    const uint32_t file = image + static_cast<uint32_t>(BMP_HEADERS_SIZE);

    uint8_t* f = out;              // BITMAPFILEHEADER
    f[0] = 'B';
    f[1] = 'M';
    write_le32(f + 2, file);            // bfSize
    write_le32(f + 6, 0);               // bfReserved1, bfReserved2
    write_le32(f + 10, BMP_HEADERS_SIZE);  // bfOffBits
    uint8_t* i = out + 14;         // BITMAPINFOHEADER
    write_le32(i + 0, 40);              // biSize
    write_le32(i + 4, static_cast<uint32_t>(geometry.width));
    write_le32(i + 8, static_cast<uint32_t>(geometry.height));  // positive: bottom-up
    write_le16(i + 12, 1);              // biPlanes
    write_le16(i + 14, 24);             // biBitCount
    write_le32(i + 16, 0);              // biCompression: BI_RGB
    write_le32(i + 20, image);          // biSizeImage
    write_le32(i + 24, PELS_PER_METRE); // biXPelsPerMeter
    write_le32(i + 28, PELS_PER_METRE); // biYPelsPerMeter
    write_le32(i + 32, 0);              // biClrUsed
    write_le32(i + 36, 0);              // biClrImportant
}
