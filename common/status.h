// Why a step ended without its result: one reason from a short list, which
// tests assert on and benches print, and a detail text in a library's own
// words where it gave some. Neither plug-in shows or logs it: the host only
// ever sees the entry's result. Pure: compiled natively for tests as well.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

enum Reason {
    REASON_OK,
    REASON_NO_MEMORY,       // the heap failed
    REASON_NO_ROOM,         // the caller's target refused it: too large for the
                            // handle, or no room for its pixels or rows
    REASON_TOO_LARGE,       // over a bound of our own (a profile over
                            // ICC_PROFILE_MAX_BYTES, Little CMS's budget)
    REASON_UNSUPPORTED,     // a kind of file or profile this code does not read
    REASON_MALFORMED,       // broken, truncated or inconsistent data
    REASON_LIBRARY,         // the codec or colour library refused; the detail says how
    REASON_FILE,            // the file cannot be opened, read or written
};

// The reason in a few words, for every reason; never null.
inline const char* status_text(Reason reason)
{
    switch (reason) {
    case REASON_OK: return "success";
    case REASON_NO_MEMORY: return "out of memory";
    case REASON_NO_ROOM: return "no room for the result";
    case REASON_TOO_LARGE: return "over a size limit";
    case REASON_UNSUPPORTED: return "not supported";
    case REASON_MALFORMED: return "malformed data";
    case REASON_LIBRARY: return "the library refused";
    case REASON_FILE: return "the file cannot be read or written";
    }
    return "unknown reason";
}

struct Status {
    Reason reason;
    char detail[200];   // what failed and, where a library said, its words
};

// Sets the reason and the detail from a format and its arguments, cut to
// fit. Does nothing for null (a caller that does not ask why).
inline void status_set(Status* status, Reason reason, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline void status_set(Status* status, Reason reason, const char* format, ...)
{
    if (!status)
        return;
    status->reason = reason;
    va_list args;
    va_start(args, format);
    vsnprintf(status->detail, sizeof status->detail, format, args);
    va_end(args);
}

// Whether a reason has been set since the status was zeroed.
inline bool status_failed(const Status* status)
{
    return status && status->reason != REASON_OK;
}
