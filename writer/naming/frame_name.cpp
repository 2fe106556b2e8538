#include "writer/naming/frame_name.h"

#include <stdint.h>
#include <string.h>

NameSplit split_output_name(const char* path, LeadBytePredicate is_lead_byte)
{
    NameSplit split = {0, 0};
    bool have_dot = false;
    size_t i = 0;
    for (; path[i] != '\0'; ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        if (is_lead_byte && is_lead_byte(byte) && path[i + 1] != '\0') {
            ++i;    // the trail byte may be 0x5C; it is never a separator
            continue;
        }
        if (byte == '\\') {
            split.name_pos = i + 1;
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
        if (*value > 100000)
            return false;
        ++*at;
    }
    return true;
}

// The one conversion of a pattern. The flags are a set: their order and
// repeats do not matter.
struct NumberConversion {
    bool left_align;    // '-'
    bool hex_prefix;    // '#'
    bool zero_pad;      // '0'
    size_t width;
    size_t precision;
    char type;          // d, i, u, x or X
};

// Reads what follows a '%' up to and including the type letter.
bool read_conversion(const char* p, size_t end, size_t* at, NumberConversion* c)
{
    c->left_align = c->hex_prefix = c->zero_pad = false;
    for (; *at < end; ++*at) {
        if (p[*at] == '-')
            c->left_align = true;
        else if (p[*at] == '#')
            c->hex_prefix = true;
        else if (p[*at] == '0')
            c->zero_pad = true;
        else
            break;
    }
    c->precision = 0;
    if (!read_decimal(p, end, at, &c->width))
        return false;
    if (*at < end && p[*at] == '.') {
        ++*at;
        if (!read_decimal(p, end, at, &c->precision))
            return false;
    }
    if (*at < end && p[*at] == 'l')
        ++*at;      // long is int on the platform
    if (*at >= end)
        return false;
    c->type = p[*at];
    ++*at;
    return c->type == 'd' || c->type == 'i' || c->type == 'u' || c->type == 'x' || c->type == 'X';
}

// Where the text goes: a buffer, or nowhere when only its length is wanted
// (out null, size 0). Never writes at or past size.
struct TextSink {
    char* out;
    size_t size;
    size_t length;

    void put(char c, size_t count = 1)
    {
        for (size_t i = 0; i < count && length + i < size; ++i)
            out[length + i] = c;
        length += count;
    }
};

void put_number(const NumberConversion& c, uint32_t number, TextSink* sink)
{
    const bool hex = c.type == 'x' || c.type == 'X';
    const char* alphabet = c.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[10];    // least significant first; 4294967295 has ten
    size_t count = 0;
    do {
        digits[count++] = alphabet[number % (hex ? 16 : 10)];
        number /= hex ? 16 : 10;
    } while (number != 0);

    size_t body = c.precision > count ? c.precision : count;
    if (c.zero_pad && !c.left_align && c.width > body)
        body = c.width;
    const size_t padding = c.width > body ? c.width - body : 0;
    if (!c.left_align)
        sink->put(' ', padding);
    if (hex && c.hex_prefix) {
        sink->put('0');
        sink->put(c.type);
    }
    sink->put('0', body - count);
    while (count > 0)
        sink->put(digits[--count]);
    if (c.left_align)
        sink->put(' ', padding);
}

// The one reading of a pattern, for the check and for the names alike:
// writes its text for number into sink; false when the grammar refuses it.
bool run_pattern(const char* pattern, size_t end, uint32_t number, TextSink* sink)
{
    bool have_conversion = false;
    size_t i = 0;
    while (i < end) {
        if (pattern[i] != '%') {
            sink->put(pattern[i++]);
            continue;
        }
        ++i;
        if (i < end && pattern[i] == '%') {
            sink->put('%');
            ++i;
            continue;
        }
        NumberConversion conversion;
        if (have_conversion || !read_conversion(pattern, end, &i, &conversion))
            return false;
        put_number(conversion, number, sink);
        have_conversion = true;
    }
    return true;
}

}  // namespace

size_t frame_pattern_longest_text(const char* pattern, size_t pattern_size)
{
    const size_t end = strnlen(pattern, pattern_size);
    if (end == pattern_size)
        return SIZE_MAX;    // no NUL: never read as a string past its size
    // Every field's length grows with the digit count, and INT32_MAX has
    // the most digits of any frame index in both bases.
    TextSink counter = {nullptr, 0, 0};
    if (!run_pattern(pattern, end, INT32_MAX, &counter))
        return SIZE_MAX;
    return counter.length;
}

bool frame_pattern_is_acceptable(const char* pattern, size_t pattern_size)
{
    return frame_pattern_longest_text(pattern, pattern_size) < NAME_BUFFER_BYTES;
}

bool format_frame_number(char* out, size_t out_size, const char* pattern, size_t pattern_size,
                         int32_t frame_index)
{
    if (frame_index < 0 || out_size == 0 || !frame_pattern_is_acceptable(pattern, pattern_size))
        return false;
    TextSink sink = {out, out_size, 0};
    run_pattern(pattern, strnlen(pattern, pattern_size), static_cast<uint32_t>(frame_index), &sink);
    if (sink.length >= out_size)
        return false;
    out[sink.length] = '\0';
    return true;
}

bool compose_frame_name(char* path, size_t path_size, size_t name_pos,
                        const char* base, const char* number, const char* ext)
{
    const size_t base_len = strlen(base);
    const size_t number_len = strlen(number);
    const size_t ext_len = strlen(ext);
    if (name_pos >= path_size ||
        base_len + number_len + ext_len >= path_size - name_pos)
        return false;
    char* out = path + name_pos;
    memcpy(out, base, base_len);
    memcpy(out + base_len, number, number_len);
    memcpy(out + base_len + number_len, ext, ext_len + 1);
    return true;
}

namespace {

// Where the file name of a path starts, as the file system reads it; its
// length through *length.
size_t file_name_pos(const char16_t* path, size_t* length)
{
    size_t name_pos = 0;
    size_t i = 0;
    for (; path[i] != u'\0'; ++i)
        if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':')
            name_pos = i + 1;
    *length = i;
    return name_pos;
}

bool starts_with(const char16_t* text, const char16_t* prefix)
{
    for (; *prefix != u'\0'; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

size_t text_length(const char16_t* text)
{
    size_t n = 0;
    while (text[n] != u'\0')
        ++n;
    return n;
}

}  // namespace

bool temporary_frame_name(const char16_t* file, uint32_t process_id, uint32_t attempt,
                          char16_t* out, size_t out_size)
{
    size_t length = 0;
    const size_t name_pos = file_name_pos(file, &length);
    if (name_pos == length)
        return false;

    // "~Vantrel-" + 8 hex digits + '-' + at most 10 digits + ".tmp"
    char16_t leaf[9 + 8 + 1 + 10 + 4 + 1];
    size_t n = 0;
    for (const char16_t* c = u"~Vantrel-"; *c != u'\0'; ++c)
        leaf[n++] = *c;
    for (int shift = 28; shift >= 0; shift -= 4)
        leaf[n++] = u"0123456789ABCDEF"[(process_id >> shift) & 0xF];
    leaf[n++] = u'-';
    char16_t digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + attempt % 10);
        attempt /= 10;
    } while (attempt != 0);
    while (count > 0)
        leaf[n++] = digits[--count];
    for (const char16_t* c = u".tmp"; *c != u'\0'; ++c)
        leaf[n++] = *c;
    leaf[n] = u'\0';

    if (name_pos + n >= out_size)
        return false;
    memcpy(out, file, name_pos * sizeof *file);
    memcpy(out + name_pos, leaf, (n + 1) * sizeof *leaf);
    return true;
}

bool long_path_form(const char16_t* full_path, char16_t* out, size_t out_size)
{
    const char16_t* prefix = u"";
    const char16_t* rest = full_path;
    if (starts_with(full_path, u"\\\\?\\")) {
        // already in the long form
    } else if (starts_with(full_path, u"\\\\.\\") || starts_with(full_path, u"\\??\\")) {
        return false;   // devices and the native namespace
    } else if (starts_with(full_path, u"\\\\")) {
        prefix = u"\\\\?\\UNC\\";
        rest = full_path + 2;
    } else if (((full_path[0] >= u'A' && full_path[0] <= u'Z') || (full_path[0] >= u'a' && full_path[0] <= u'z')) &&
               full_path[1] == u':' && full_path[2] == u'\\') {
        prefix = u"\\\\?\\";
    } else {
        return false;   // relative to something the long form cannot name
    }
    const size_t prefix_length = text_length(prefix);
    const size_t rest_length = text_length(rest);
    if (prefix_length + rest_length >= out_size)
        return false;
    memcpy(out, prefix, prefix_length * sizeof *prefix);
    memcpy(out + prefix_length, rest, (rest_length + 1) * sizeof *rest);
    return true;
}
