// A frame's file as a library encoder writes it: a block of the C heap
// that grows (at least doubling) when a frame needs more and is kept from
// frame to frame, so an export sizes it once in the common case. Pure.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct FileBuffer {
    uint8_t* data;
    size_t capacity;
    size_t size;    // the frame's bytes so far
};

// False, with the buffer as it was, when capacity bytes cannot be had.
inline bool file_buffer_reserve(FileBuffer* b, size_t capacity)
{
    if (capacity <= b->capacity)
        return true;
    size_t grown_capacity = b->capacity > SIZE_MAX / 2 ? SIZE_MAX : b->capacity * 2;
    if (grown_capacity < capacity)
        grown_capacity = capacity;
    uint8_t* grown = static_cast<uint8_t*>(realloc(b->data, grown_capacity));
    if (grown == nullptr)
        return false;
    b->data = grown;
    b->capacity = grown_capacity;
    return true;
}

// bytes at offset, zeros in any gap before it; the size grows to their end.
inline bool file_buffer_write(FileBuffer* b, size_t offset, const void* bytes, size_t count)
{
    if (offset > SIZE_MAX - count || !file_buffer_reserve(b, offset + count))
        return false;
    if (offset > b->size)
        memset(b->data + b->size, 0, offset - b->size);
    memcpy(b->data + offset, bytes, count);
    if (offset + count > b->size)
        b->size = offset + count;
    return true;
}

inline bool file_buffer_append(FileBuffer* b, const void* bytes, size_t count)
{
    return file_buffer_write(b, b->size, bytes, count);
}

inline void file_buffer_free(FileBuffer* b)
{
    free(b->data);
    *b = FileBuffer();
}
