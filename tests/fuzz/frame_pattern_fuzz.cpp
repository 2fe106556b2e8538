// Any pattern the check accepts formats every frame index into the number
// buffer without overrunning it, within the computed bound, which the
// largest index reaches exactly; a refused pattern is never formatted.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "writer/naming/frame_name.h"

namespace {

// Formats into a buffer of exactly size bytes followed by guard bytes.
bool format_guarded(const char* pattern, size_t n, int32_t index, size_t size, size_t* length)
{
    char number[NAME_BUFFER_BYTES + 8];
    memset(number, 'Z', sizeof number);
    const bool made = format_frame_number(number, size, pattern, n, index);
    if (memcmp(number + size, "ZZZZZZZZ", 8) != 0)
        abort();
    *length = made ? strlen(number) : 0;
    if (made && *length >= size)
        abort();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    int32_t index;
    memcpy(&index, data, 4);
    index &= 0x7FFFFFFF;
    data += 4;
    size -= 4;

    char pattern[256];
    const size_t n = size < sizeof pattern ? size : sizeof pattern;
    memcpy(pattern, data, n);
    const bool acceptable = frame_pattern_is_acceptable(pattern, n);
    const size_t bound = frame_pattern_longest_text(pattern, n);
    if (acceptable != (bound < NAME_BUFFER_BYTES))
        abort();

    size_t length = 0;
    if (format_guarded(pattern, n, index, NAME_BUFFER_BYTES, &length) != acceptable)
        abort();
    if (!acceptable)
        return 0;
    if (length > bound)
        abort();
    size_t longest = 0;
    if (!format_guarded(pattern, n, INT32_MAX, NAME_BUFFER_BYTES, &longest) || longest != bound)
        abort();
    // Exactly the text and its NUL fit; one byte less does not.
    if (!format_guarded(pattern, n, index, length + 1, &longest) || longest != length)
        abort();
    if (format_guarded(pattern, n, index, length, &longest))
        abort();
    return 0;
}
