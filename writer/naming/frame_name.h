// Pure helpers that turn the host's output file name into one name per
// frame. No platform calls: they are compiled natively for the sanitizer
// tests as well as into the plug-in. Every function takes its buffers with
// their sizes and never writes past them.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every name buffer of an export (paths, name parts, number text) holds
// what the plain Windows calls take: 260 bytes of the ANSI code page, or
// 260 UTF-16 units once widened.
constexpr size_t NAME_BUFFER_BYTES = 260;
constexpr size_t NAME_BUFFER_UNITS = 260;

// Tells whether a byte of the ANSI code page starts a two-byte character.
// Null stands for a single-byte code page.
typedef bool (*LeadBytePredicate)(unsigned char byte);

// Positions into an output file name, found once per export.
struct NameSplit {
    size_t name_pos;    // first byte after the last '\', or 0
    size_t dot_pos;     // the '.' that starts the extension, or the NUL
};

// Splits a NUL-terminated output file name. A '\' or '.' that is the second
// byte of a two-byte character does not separate.
NameSplit split_output_name(const char* path, LeadBytePredicate is_lead_byte);

// A frame-number pattern is applied as a format only when it is
// acceptable: NUL-terminated within pattern_size bytes, at most one
// conversion that takes exactly one int (flags among "-0#" in any order and
// repeated, a width, a precision, an optional 'l', then d, i, u, x or X;
// "%%" is a plain '%'), and a longest text that fits the number buffer.
bool frame_pattern_is_acceptable(const char* pattern, size_t pattern_size);

// The longest text an acceptable-grammar pattern gives for any frame index
// from 0 to INT32_MAX, without its NUL; SIZE_MAX when the grammar refuses it.
size_t frame_pattern_longest_text(const char* pattern, size_t pattern_size);

// The number text of one frame: an acceptable pattern formatted with the
// frame index (0 to INT32_MAX), NUL-terminated in out. False when the
// pattern is not acceptable, the index is negative or out is too small;
// out may then hold anything within its size.
//
// The text is wsprintfA's (as Wine's gives it) for the pattern with its
// flags in the order wsprintfA reads them ('-', '#', '0', each once; it
// prints any other order as plain text and numbers nothing), so patterns
// it numbered keep their names: precision 0 or none means one digit; '0'
// pads the digits to the width unless '-' is given; the "0x" or "0X" of '#'
// goes in front of the padded digits, outside the width, and is written
// for 0 too. '#' does nothing for d, i and u, where Wine's wsprintfA drops
// digits. One code for check and names: the bound is this text's length
// at the largest index.
bool format_frame_number(char* out, size_t out_size, const char* pattern, size_t pattern_size,
                         int32_t frame_index);

// Writes base, number text and extension at name_pos of the path buffer.
// Returns false, leaving the buffer unchanged, when the name would not fit.
bool compose_frame_name(char* path, size_t path_size, size_t name_pos,
                        const char* base, const char* number, const char* ext);

// The name a frame's bytes are written under before they are moved over the
// frame's own name, in the same folder: "~Vantrel-", the process id as 8
// upper-case hex digits, '-', the attempt in decimal, ".tmp" (for example
// "~Vantrel-00001A2C-0.tmp"). A glob for the frames (clip_*.png) never
// matches it. The file name starts after the last '\', '/' or ':', as the
// file system reads it. False, leaving out unchanged, when file has no file
// name or out is too small.
bool temporary_frame_name(const char16_t* file, uint32_t process_id, uint32_t attempt,
                          char16_t* out, size_t out_size);

// The "\\?\" form of a full path, which the wide file calls take past 260
// characters: "C:\a" gives "\\?\C:\a", "\\server\share\a" gives
// "\\?\UNC\server\share\a", a path in that form already stays as it is.
// False, leaving out unchanged, for anything else (a relative or device
// path) or when out is too small.
bool long_path_form(const char16_t* full_path, char16_t* out, size_t out_size);
