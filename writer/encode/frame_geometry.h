// The host's frame in format 0 as one export sees it: 24-bit BGR rows,
// bottom row first, each padded to a multiple of 4 bytes. Made once per
// export; every encoder takes the row stride and the frame's size from
// here. Pure: compiled natively as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct FrameGeometry {
    int32_t width;
    int32_t height;
    size_t stride;          // one host row, padding included
    size_t frame_bytes;     // height * stride
};

// A DIB row of row_bytes, padded to a multiple of 4 bytes.
inline uint64_t dib_row_stride(uint64_t row_bytes)
{
    return (row_bytes + 3) & ~static_cast<uint64_t>(3);
}

// False, with geometry untouched, for sizes no frame can have: a side not
// positive, or a frame of more than INT32_MAX bytes.
inline bool frame_geometry_make(int32_t width, int32_t height, FrameGeometry* geometry)
{
    if (width <= 0 || height <= 0)
        return false;
    const uint64_t stride = dib_row_stride(static_cast<uint64_t>(width) * 3);
    const uint64_t frame_bytes = stride * static_cast<uint64_t>(height);
    if (frame_bytes > INT32_MAX)
        return false;
    geometry->width = width;
    geometry->height = height;
    geometry->stride = static_cast<size_t>(stride);
    geometry->frame_bytes = static_cast<size_t>(frame_bytes);
    return true;
}
