// The probe module's platform call table with every slot wrapped by a
// hook that counts its calls, can fail the Nth, and keeps a tally of what
// is live, by kind. Shared by the reader's fault and stream tests.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

#include "reader/gdiplus_reader.h"

namespace probe_hooks {

using namespace Gdiplus;

inline ReaderPlatform* platform = nullptr;

// What the reader holds, by kind; each acquire adds one, each release
// takes one away. Zero everywhere once a handle is closed or refused.
enum Kind { NONE, HEAP, FILE_HANDLE, GLOBAL, LOCK, SESSION, IMAGE, BITS_LOCK, SECTION, KINDS };
inline int live[KINDS];
inline const char* const kind_names[KINDS] = {"-", "heap", "file", "global", "lock", "session", "image", "bits lock",
                                       "section"};

struct SlotInfo {
    const char* name;
    int* calls;
    int* fail_at;
    bool fallible;
};
inline std::vector<SlotInfo> slots;

template <auto Member> struct Slot;
template <typename R, typename... A, R (WINAPI* ReaderPlatform::*Member)(A...)>
struct Slot<Member> {
    using Stored = std::conditional_t<std::is_void_v<R>, int, R>;
    static inline R (WINAPI* original)(A...) = nullptr;
    static inline int calls = 0;
    static inline int fail_at = 0;
    static inline Stored failure{};
    static inline bool (*ok)(Stored) = nullptr;
    static inline Kind kind = NONE;
    static inline int change = 0;

    static R WINAPI hook(A... args)
    {
        if (++calls == fail_at) {
            if constexpr (!std::is_void_v<R>)
                return failure;
            else
                return;
        }
        if constexpr (std::is_void_v<R>) {
            original(args...);
            live[kind] += change;
        } else {
            R result = original(args...);
            if (!ok || ok(result))
                live[kind] += change;
            return result;
        }
    }

    // change: +1 acquires one of kind on success, -1 releases one.
    static void install(const char* name, Kind k, int delta, Stored fail, bool (*succeeded)(Stored), bool fallible)
    {
        original = platform->*Member;
        platform->*Member = hook;
        kind = k;
        change = delta;
        failure = fail;
        ok = succeeded;
        slots.push_back({name, &calls, &fail_at, fallible});
    }
};

inline bool status_ok(GpStatus s) { return s == Ok; }
inline bool handle_ok(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
template <typename T> inline bool non_null(T p) { return p != nullptr; }
inline bool nonzero(int v) { return v != 0; }
inline bool acquired_lock(LPVOID p) { return p != nullptr; }

#define HOOK(slot, kind, change, fail, ok, fallible) \
    Slot<&ReaderPlatform::slot>::install(#slot, kind, change, fail, ok, fallible)

inline void install_hooks()
{
    HOOK(HeapAlloc, HEAP, +1, nullptr, non_null<LPVOID>, true);
    HOOK(HeapFree, HEAP, -1, FALSE, nullptr, false);
    HOOK(CreateFileA, FILE_HANDLE, +1, INVALID_HANDLE_VALUE, handle_ok, true);
    HOOK(GetFileSizeEx, NONE, 0, FALSE, nullptr, true);
    HOOK(ReadFile, NONE, 0, FALSE, nullptr, true);
    HOOK(CloseHandle, FILE_HANDLE, -1, FALSE, nullptr, false);
    HOOK(GlobalAlloc, GLOBAL, +1, nullptr, non_null<HGLOBAL>, true);
    HOOK(GlobalLock, LOCK, +1, nullptr, acquired_lock, true);
    HOOK(GlobalUnlock, LOCK, -1, FALSE, nullptr, false);
    HOOK(GlobalFree, GLOBAL, -1, nullptr, nullptr, false);
    // The stream's own memory and lock show under heap, global and lock.
    HOOK(CreateMemoryStream, NONE, 0, nullptr, nullptr, true);
    HOOK(StreamRelease, NONE, 0, 0, nullptr, false);
    HOOK(GdiplusStartup, SESSION, +1, GenericError, status_ok, true);
    HOOK(GdiplusShutdown, SESSION, -1, 0, nullptr, false);
    HOOK(GdipCreateBitmapFromStream, IMAGE, +1, OutOfMemory, status_ok, true);
    HOOK(GdipDisposeImage, IMAGE, -1, GenericError, nullptr, false);
    HOOK(GdipGetImageWidth, NONE, 0, GenericError, nullptr, true);
    HOOK(GdipGetImageHeight, NONE, 0, GenericError, nullptr, true);
    HOOK(GdipGetImagePixelFormat, NONE, 0, GenericError, nullptr, true);
    HOOK(GdipBitmapLockBits, BITS_LOCK, +1, OutOfMemory, status_ok, true);
    HOOK(GdipBitmapUnlockBits, BITS_LOCK, -1, GenericError, nullptr, false);
    HOOK(CreateDIBSection, SECTION, +1, nullptr, non_null<HBITMAP>, true);
    HOOK(GetObjectA, NONE, 0, 0, nonzero, true);
    HOOK(DeleteObject, SECTION, -1, FALSE, nullptr, false);
    // A stream takes its memory over: the global block becomes the stream.
}

// Loads the test-only reader module, takes its platform table and puts the
// counting hooks over it; null when the module is missing. platform stays
// null when the module has no table to give.
inline HMODULE load_probe(const char* path)
{
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr)
        return nullptr;
    auto get_platform = reinterpret_cast<ReaderPlatform* (WINAPI*)(void)>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetReaderPlatform")));
    if (get_platform != nullptr) {
        platform = get_platform();
        install_hooks();
    }
    return module;
}

inline void reset_counts()
{
    for (SlotInfo& s : slots)
        *s.calls = *s.fail_at = 0;
}

// Live resources of every kind.
inline std::string leaks()
{
    std::string out;
    for (int k = HEAP; k < KINDS; ++k)
        if (live[k] != 0)
            out += std::string(kind_names[k]) + " " + std::to_string(live[k]) + "; ";
    return out;
}

inline void reset_live()
{
    for (int& n : live)
        n = 0;
}

}  // namespace probe_hooks
