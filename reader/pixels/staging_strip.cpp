#include "reader/pixels/staging_strip.h"

#include <stdint.h>
#include <stdlib.h>

namespace row_pipeline {

namespace {

// Room in a staging strip to start its first row 16 bytes past a 32-byte
// boundary, wherever the heap put the strip.
constexpr size_t STRIP_SLACK = 48;

}  // namespace

bool rows_fit(ptrdiff_t stride, size_t row_bytes, uint32_t count)
{
    if (stride == PTRDIFF_MIN || row_bytes > static_cast<size_t>(PTRDIFF_MAX))
        return false;
    const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
    size_t span = 0;
    return reach >= row_bytes && !__builtin_mul_overflow(reach, static_cast<size_t>(count - 1), &span) &&
           !__builtin_add_overflow(span, row_bytes, &span) && span <= static_cast<size_t>(PTRDIFF_MAX);
}

bool staging_strip_batch(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, size_t row_bytes,
                         RowBatch* batch)
{
    // The strip's rows start 16 bytes past a 32-byte boundary: libjpeg-turbo
    // writes rows that start on one with non-temporal stores, which go past
    // the cache to memory, where the turn or conversion would fetch them back.
    size_t stride = 0, bytes = 0;
    if (__builtin_add_overflow(row_bytes, static_cast<size_t>(31), &stride))
        return false;
    stride = stride / 32 * 32;
    if (__builtin_mul_overflow(stride, static_cast<size_t>(count), &bytes) ||
        __builtin_add_overflow(bytes, STRIP_SLACK, &bytes) || !rows_fit(static_cast<ptrdiff_t>(stride), row_bytes, count))
        return false;
    if (bytes > sink->staging_size) {
        void* grown = malloc(bytes);
        if (!grown)
            return false;
        free(sink->staging);
        sink->staging = static_cast<uint8_t*>(grown);
        sink->staging_size = bytes;
    }
    uint8_t* first = sink->staging + (STRIP_SLACK - reinterpret_cast<uintptr_t>(sink->staging) % 32);
    *batch = RowBatch{first, static_cast<ptrdiff_t>(stride), first_row, count, layout, false};
    return true;
}

}  // namespace row_pipeline
