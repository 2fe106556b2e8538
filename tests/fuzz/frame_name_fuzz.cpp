// Splitting any output name yields positions inside it that respect the
// separators, and composing a frame's name never leaves its buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "writer/naming/frame_name.h"

namespace {

// A CP932 character may take two bytes, and its second can be 0x5C, the value of a backslash.
bool cp932_lead_byte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

void check(const char* path, size_t length, LeadBytePredicate lead)
{
    const NameSplit s = split_output_name(path, lead);
    if (s.name_pos > s.dot_pos || s.dot_pos > length)
        abort();
    if (s.name_pos > 0 && path[s.name_pos - 1] != '\\')
        abort();
    if (s.dot_pos < length && path[s.dot_pos] != '.')
        abort();
    // Holds only without a predicate: with one, a 0x5C left in the name may be a trail byte.
    if (lead == nullptr && memchr(path + s.name_pos, '\\', length - s.name_pos) != nullptr)
        abort();

    // The loop's own buffers: the directory stays, base and extension are copies.
    char base[NAME_BUFFER_BYTES];
    char ext[NAME_BUFFER_BYTES];
    const size_t base_len = s.dot_pos - s.name_pos;
    const size_t ext_len = length - s.dot_pos;
    if (base_len >= sizeof base || ext_len >= sizeof ext)
        return;
    memcpy(base, path + s.name_pos, base_len);
    base[base_len] = '\0';
    // The extra byte is the path's own NUL, as the extension runs to its end.
    memcpy(ext, path + s.dot_pos, ext_len + 1);

    char frame[NAME_BUFFER_BYTES + 8];
    memset(frame, 'Z', sizeof frame);
    // A longer directory is cut to keep the copy inside the buffer, and the total below counts the
    // cut length.
    const size_t dir_len = s.name_pos < NAME_BUFFER_BYTES ? s.name_pos : NAME_BUFFER_BYTES - 1;
    memcpy(frame, path, dir_len);
    const bool fits = compose_frame_name(frame, NAME_BUFFER_BYTES, dir_len, base, "_0000", ext);
    if (memcmp(frame + NAME_BUFFER_BYTES, "ZZZZZZZZ", 8) != 0)
        abort();
    // The 5 is the length of _0000. For C:\a.bmp, 3 + 1 + 5 + 4 = 13 characters need 14 bytes with
    // the NUL, hence the strict comparison.
    const size_t total = dir_len + base_len + 5 + ext_len;
    if (fits != (total < NAME_BUFFER_BYTES))
        abort();
    if (fits && strlen(frame) != total)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 600)
        return 0;
    char path[601];
    memcpy(path, data, size);
    path[size] = '\0';
    // A zero byte in the input ends the path early, so this can be less than size.
    const size_t length = strlen(path);
    check(path, length, nullptr);
    check(path, length, cp932_lead_byte);
    return 0;
}
