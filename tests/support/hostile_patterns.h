// Frame-number patterns that must never reach the formatter: each takes an
// argument other than one int, takes two, or can overrun the number buffer.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> hostile_frame_patterns()
{
    std::vector<std::string> patterns = {
        "%s", "%n", "%S", "%c", "%C", "%p", "%I64d", "%I32d", "%hd", "%hs", "%ls", "%lc",
        "%lld", "%lu%lu", "%*d", "%.*d", "%-*d", "%d%d", "%%%d%d", "%x%s", "%d%n",
        "%-0#260d", "%.300d", "%260d", "%0260x", "%#.259x", "%999999999d", "%4294967297d",
        "%", "_%", "abc%", "%-", "%0", "%#", "%.", "%5", "%5.", "%l", "%ll",
        "%e", "%f", "%g", "%a", "%o", "%+d", "% d", "%'d", "%1$d", "%$d", "%z", "%jd",
        "%zd", "%td", "%Lf", "%q", "%\x82\xA0", "\x82%s", "\x81%n", "%%%", "%%%%%",
    };
    // Literal bytes that leave no room for the digits in the number buffer.
    patterns.push_back(std::string(253, 'a') + "%d");
    patterns.push_back(std::string(250, 'a') + "%d");
    patterns.push_back(std::string(200, 'a') + "%.60d");
    return patterns;
}
