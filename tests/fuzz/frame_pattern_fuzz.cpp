// Any pattern the check accepts must format one non-negative int into the
// number buffer without overrunning it and within the computed bound.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "writer/frame_name.h"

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
    if (acceptable != (bound < NAME_BUFFER_SIZE))
        abort();
    if (!acceptable)
        return 0;

    // The plug-in's formatter takes 'l' as int (32-bit long); drop it here
    // so this machine's 64-bit long does not read past the argument.
    char format[256];
    size_t out = 0;
    for (size_t i = 0; pattern[i] != '\0'; ++i)
        if (pattern[i] != 'l')
            format[out++] = pattern[i];
    format[out] = '\0';

    char number[NAME_BUFFER_SIZE + 1];
    number[NAME_BUFFER_SIZE] = 'Z';
#pragma clang diagnostic ignored "-Wformat-nonliteral"
    const int written = snprintf(number, NAME_BUFFER_SIZE, format, index);
    if (written < 0 || static_cast<size_t>(written) > bound || number[NAME_BUFFER_SIZE] != 'Z')
        abort();
    return 0;
}
