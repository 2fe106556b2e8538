// Frame-number patterns the writer accepts, generated: every string of up
// to three flags among '-', '#' and '0' (each set in every order, with and
// without repeats), widths, precisions, with and without 'l', each of the
// conversion letters d, i, u, x and X. Each row also carries the pattern
// whose wsprintfA text the writer's numbers must equal: the same flags once
// each in the order wsprintfA reads them ('-', '#', '0'), and without '#'
// for a decimal conversion, where it means nothing and Wine's wsprintfA
// drops digits. Beside them, patterns at the edges of the number buffer.
#pragma once

#include <string>
#include <vector>

struct FramePatternRow {
    std::string pattern;
    std::string reference;
};

inline std::vector<std::string> flag_strings(size_t longest)
{
    std::vector<std::string> strings = {""};
    for (size_t begin = 0, length = 0; length < longest; ++length) {
        const size_t end = strings.size();
        for (size_t i = begin; i < end; ++i)
            for (char flag : {'-', '#', '0'})
                strings.push_back(strings[i] + flag);
        begin = end;
    }
    return strings;
}

inline std::string reference_flags(const std::string& flags, char conversion)
{
    const bool decimal = conversion == 'd' || conversion == 'i' || conversion == 'u';
    std::string reference;
    if (flags.find('-') != std::string::npos)
        reference += '-';
    if (flags.find('#') != std::string::npos && !decimal)
        reference += '#';
    if (flags.find('0') != std::string::npos)
        reference += '0';
    return reference;
}

inline std::vector<FramePatternRow> generated_frame_patterns()
{
    std::vector<FramePatternRow> rows;
    for (const std::string& flags : flag_strings(3))
        for (const char* width : {"", "1", "5", "12"})
            for (const char* precision : {"", ".", ".0", ".3", ".12"})
                for (const char* size : {"", "l"})
                    for (char conversion : {'d', 'i', 'u', 'x', 'X'}) {
                        const std::string tail = std::string(width) + precision + size + conversion;
                        rows.push_back({"_%" + flags + tail, "_%" + reference_flags(flags, conversion) + tail});
                    }
    return rows;
}

// Patterns whose longest text (at frame 2147483647) is 258, 259 and 260
// bytes: the number buffer holds 259 and the NUL.
inline std::vector<std::string> edge_frame_patterns()
{
    return {
        "%258d", "%259d", "%260d", "%0259X", "%0260X", "%-259i", "%-260i", "%.259u", "%.260u",
        "%#256x", "%#257x", "%#258x", "%-#257X", "%-#258X", "%#0257x", "%#0258x", "%#.257x",
        "%#.258x", "%#259d", "%#260d", std::string(249, 'a') + "%d", std::string(250, 'a') + "%d",
        std::string(251, 'a') + "%x", std::string(252, 'a') + "%x", std::string(249, 'a') + "%#x",
        std::string(250, 'a') + "%#x", std::string(255, 'b'),
    };
}
