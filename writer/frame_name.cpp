/*
 * Turns an export's output name into the names of its frames. The name is split into directory,
 * base and extension, and each frame's base, number and extension are then written back after the
 * directory part. A number pattern is measured for its longest possible text before it is used, so
 * a fixed buffer can take the formatted index. Nothing is allocated or kept between calls, and a
 * refused name leaves the output buffer untouched.
 */
#include "frame_name.h"

#include <stdint.h>
#include <string.h>

NameSplit split_output_name(const char* path, LeadBytePredicate is_lead_byte)
{
    NameSplit split = {0, 0};
    bool have_dot = false;
    size_t i = 0;
    for (; path[i] != '\0'; ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        // A lead byte right before the NUL counts as a plain byte; skipping its trail would step
        // over the terminator.
        if (is_lead_byte && is_lead_byte(byte) && path[i + 1] != '\0') {
            ++i;    // the trail byte may be 0x5C; it is never a separator
            continue;
        }
        if (byte == '\\') {
            split.name_pos = i + 1;
            // A dot in a directory starts no extension: "C:\a.b\c" gives name_pos 7 and dot_pos 8,
            // the NUL, so the extension is empty.
            have_dot = false;
        } else if (byte == '.') {
            split.dot_pos = i;
            have_dot = true;
        }
    }
    if (!have_dot)
        split.dot_pos = i;
    return split;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal field; refuses values that could not be a sane width.
bool read_decimal(const char* p, size_t end, size_t* at, size_t* value)
{
    *value = 0;
    while (*at < end && is_digit(p[*at])) {
        *value = *value * 10 + static_cast<size_t>(p[*at] - '0');
        // Checked after each digit, so the value is at most 100000 before the next multiplication
        // and cannot overflow. A field without digits reads as 0.
        if (*value > 100000)
            return false;
        ++*at;
    }
    return true;
}

}  // namespace

size_t frame_pattern_longest_text(const char* pattern, size_t pattern_size)
{
    const size_t end = strnlen(pattern, pattern_size);
    if (end == pattern_size)
        return SIZE_MAX;    // no NUL: never read as a string past its size

    size_t length = 0;
    bool have_conversion = false;
    size_t i = 0;
    while (i < end) {
        if (pattern[i] != '%') {
            ++length;
            ++i;
            continue;
        }
        ++i;
        if (i < end && pattern[i] == '%') {
            ++length;
            ++i;
            continue;
        }
        // The formatter is handed one index, so a second conversion would read an argument that is
        // not there.
        if (have_conversion)
            return SIZE_MAX;

        bool alternate = false;
        while (i < end && (pattern[i] == '-' || pattern[i] == '0' || pattern[i] == '#')) {
            alternate = alternate || pattern[i] == '#';
            ++i;
        }
        size_t width = 0;
        size_t precision = 0;
        if (!read_decimal(pattern, end, &i, &width))
            return SIZE_MAX;
        if (i < end && pattern[i] == '.') {
            ++i;
            if (!read_decimal(pattern, end, &i, &precision))
                return SIZE_MAX;
        }
        if (i < end && pattern[i] == 'l')
            ++i;
        if (i >= end)
            return SIZE_MAX;

        size_t digits = 0;
        size_t prefix = 0;
        switch (pattern[i]) {
        case 'd': case 'i': case 'u':
            digits = 10;    // 2147483647; frame indexes are never negative
            break;
        case 'x': case 'X':
            digits = 8;     // 7fffffff
            prefix = alternate ? 2 : 0;
            break;
        default:
            return SIZE_MAX;
        }
        ++i;
        // Precision is a minimum of digits and the prefix comes on top; width is a minimum for the
        // whole field, hence the larger and not the sum. "%#06x" gives 2 + 8 = 10, "%.12d" gives
        // 12.
        size_t text = prefix + (precision > digits ? precision : digits);
        length += width > text ? width : text;
        have_conversion = true;
    }
    return length;
}

bool frame_pattern_is_acceptable(const char* pattern, size_t pattern_size)
{
    // Strictly less leaves room for the NUL, and SIZE_MAX fails here too.
    return frame_pattern_longest_text(pattern, pattern_size) < NAME_BUFFER_SIZE;
}

bool compose_frame_name(char* path, size_t path_size, size_t name_pos,
                        const char* base, const char* number, const char* ext)
{
    const size_t base_len = strlen(base);
    const size_t number_len = strlen(number);
    const size_t ext_len = strlen(ext);
    // Testing name_pos first keeps the subtraction from wrapping; equality is refused because the
    // NUL needs a byte.
    if (name_pos >= path_size ||
        base_len + number_len + ext_len >= path_size - name_pos)
        return false;
    char* out = path + name_pos;
    memcpy(out, base, base_len);
    memcpy(out + base_len, number, number_len);
    memcpy(out + base_len + number_len, ext, ext_len + 1);
    return true;
}

bool temporary_frame_name(const char16_t* file, char16_t* out, size_t out_size)
{
    size_t length = 0;
    size_t name_pos = 0;
    for (; file[length] != u'\0'; ++length)
        if (file[length] == u'\\' || file[length] == u'/' || file[length] == u':')
            name_pos = length + 1;
    if (name_pos == length || length >= out_size)
        return false;
    memcpy(out, file, (length + 1) * sizeof *file);
    // Changing only the first character keeps the length and the directory, and the result always
    // differs from the frame's own name: "a1.bmp" becomes "~1.bmp", "~1.bmp" becomes "#1.bmp".
    out[name_pos] = file[name_pos] == u'~' ? u'#' : u'~';
    return true;
}
