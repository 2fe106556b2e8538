// The probe module's platform call table with every slot wrapped by a
// hook that counts its calls, can fail the Nth, and keeps a tally of what
// is live, by kind. Shared by the reader's fault and stream tests.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

#include "reader/win32/reader_platform.h"
#include "tests/support/cpu_features_probe.h"

namespace probe_hooks {

using namespace Gdiplus;

inline ReaderPlatform* platform = nullptr;
// The module's HideCpuFeatures, once loaded.
inline HideCpuFeaturesFn hide_cpu_features = nullptr;

// What the reader holds, by kind; each acquire adds one, each release
// takes one away. Zero everywhere once a handle is closed or refused.
enum Kind { NONE, HEAP, CRT_HEAP, KERNEL_HANDLE, GLOBAL, LOCK, VIEW, SESSION, HOOK, IMAGE, BITS_LOCK, KINDS };
inline int live[KINDS];
inline const char* const kind_names[KINDS] = {"-",    "heap",    "C heap", "kernel handle", "global", "lock",
                                              "view", "session", "hook",   "image",         "bits lock"};

struct SlotInfo {
    const char* name;
    int* calls;
    int* fail_at;
    bool fallible;
};
inline std::vector<SlotInfo> slots;

// One hook per slot: counts the calls, fails the fail_at-th by returning
// `failure` without calling the original, and otherwise moves the tally of
// its kind by what `delta` says of the call (by default `change` when `ok`
// says the call succeeded).
template <typename R, typename... A> struct Hooked {
    using Stored = std::conditional_t<std::is_void_v<R>, int, R>;
    int calls = 0;
    int fail_at = 0;
    Stored failure{};
    bool (*ok)(Stored) = nullptr;
    int (*delta)(Stored, A...) = nullptr;
    Kind kind = NONE;
    int change = 0;

    template <typename F> R call(F original, A... args)
    {
        if (++calls == fail_at) {
            if constexpr (!std::is_void_v<R>)
                return failure;
            else
                return;
        }
        if constexpr (std::is_void_v<R>) {
            original(args...);
            live[kind] += delta ? delta(0, args...) : change;
        } else {
            R result = original(args...);
            live[kind] += delta ? delta(result, args...) : (!ok || ok(result)) ? change : 0;
            return result;
        }
    }
};

// GCC does not tell calling conventions apart when it matches a template,
// so whether a slot is cdecl is said, not deduced.
template <auto Member, bool Cdecl> struct Slot;
template <typename R, typename... A, R (WINAPI* ReaderPlatform::*Member)(A...)>
struct Slot<Member, false> {
    static inline R (WINAPI* original)(A...) = nullptr;
    static inline Hooked<R, A...> state;
    static R WINAPI hook(A... args) { return state.call(original, args...); }
    static void install() { original = platform->*Member; platform->*Member = hook; }
};
// The C runtime's heap functions.
template <typename R, typename... A, R (__cdecl* ReaderPlatform::*Member)(A...)>
struct Slot<Member, true> {
    static inline R (__cdecl* original)(A...) = nullptr;
    static inline Hooked<R, A...> state;
    static R __cdecl hook(A... args) { return state.call(original, args...); }
    static void install() { original = platform->*Member; platform->*Member = hook; }
};

template <typename T> struct Identity { using type = T; };

template <auto Member, bool Cdecl, typename Stored>
void hook_slot(const char* name, Kind kind, int change, Stored failure,
               bool (*ok)(typename Identity<Stored>::type), bool fallible)
{
    using S = Slot<Member, Cdecl>;
    S::install();
    S::state.kind = kind;
    S::state.change = change;
    S::state.failure = failure;
    S::state.ok = ok;
    slots.push_back({name, &S::state.calls, &S::state.fail_at, fallible});
}

inline bool status_ok(GpStatus s) { return s == Ok; }
inline bool handle_ok(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
template <typename T> inline bool non_null(T p) { return p != nullptr; }
inline bool acquired_lock(LPVOID p) { return p != nullptr; }

#define HOOK(slot, kind, change, fail, ok, fallible) \
    hook_slot<&ReaderPlatform::slot, false>(#slot, kind, change, fail, ok, fallible)
#define HOOK_CDECL(slot, kind, change, fail, ok, fallible) \
    hook_slot<&ReaderPlatform::slot, true>(#slot, kind, change, fail, ok, fallible)

inline void install_hooks()
{
    HOOK(HeapAlloc, HEAP, +1, LPVOID(nullptr), non_null<LPVOID>, true);
    HOOK(HeapFree, HEAP, -1, BOOL(FALSE), nullptr, false);
    HOOK(CreateFileA, KERNEL_HANDLE, +1, INVALID_HANDLE_VALUE, handle_ok, true);
    HOOK(GetFileSizeEx, NONE, 0, BOOL(FALSE), nullptr, true);
    HOOK(ReadFile, NONE, 0, BOOL(FALSE), nullptr, true);
    HOOK(CloseHandle, KERNEL_HANDLE, -1, BOOL(FALSE), nullptr, false);
    HOOK(GlobalAlloc, GLOBAL, +1, HGLOBAL(nullptr), non_null<HGLOBAL>, true);
    HOOK(GlobalLock, LOCK, +1, LPVOID(nullptr), acquired_lock, true);
    HOOK(GlobalUnlock, LOCK, -1, BOOL(FALSE), nullptr, false);
    HOOK(GlobalFree, GLOBAL, -1, HGLOBAL(nullptr), nullptr, false);
    HOOK(CreateFileMappingA, KERNEL_HANDLE, +1, HANDLE(nullptr), non_null<HANDLE>, true);
    HOOK(MapViewOfFile, VIEW, +1, LPVOID(nullptr), non_null<LPVOID>, true);
    HOOK(UnmapViewOfFile, VIEW, -1, BOOL(FALSE), nullptr, false);
    HOOK_CDECL(malloc, CRT_HEAP, +1, static_cast<void*>(nullptr), non_null<void*>, true);
    HOOK_CDECL(calloc, CRT_HEAP, +1, static_cast<void*>(nullptr), non_null<void*>, true);
    HOOK_CDECL(realloc, CRT_HEAP, 0, static_cast<void*>(nullptr), nullptr, true);
    Slot<&ReaderPlatform::realloc, true>::state.delta = [](void* result, void* block, size_t bytes) {
        if (!block)
            return result ? 1 : 0;
        return !result && bytes == 0 ? -1 : 0;  // realloc(block, 0) frees it
    };
    HOOK_CDECL(free, CRT_HEAP, -1, 0, nullptr, false);
    Slot<&ReaderPlatform::free, true>::state.delta = [](int, void* block) { return block ? -1 : 0; };
    // The stream's own memory and lock show under heap, global and lock.
    HOOK(CreateMemoryStream, NONE, 0, static_cast<IStream*>(nullptr), nullptr, true);
    HOOK(StreamRelease, NONE, 0, ULONG(0), nullptr, false);
    HOOK(GdiplusStartup, SESSION, +1, GenericError, status_ok, true);
    HOOK(GdiplusShutdown, SESSION, -1, 0, nullptr, false);
    HOOK(NotificationHook, HOOK, +1, GenericError, status_ok, true);
    HOOK(NotificationUnhook, HOOK, -1, 0, nullptr, false);
    HOOK(GdipCreateBitmapFromStream, IMAGE, +1, OutOfMemory, status_ok, true);
    HOOK(GdipDisposeImage, IMAGE, -1, GenericError, nullptr, false);
    HOOK(GdipGetImageWidth, NONE, 0, GenericError, nullptr, true);
    HOOK(GdipGetImageHeight, NONE, 0, GenericError, nullptr, true);
    HOOK(GdipGetImagePixelFormat, NONE, 0, GenericError, nullptr, true);
    HOOK(GdipBitmapLockBits, BITS_LOCK, +1, OutOfMemory, status_ok, true);
    HOOK(GdipBitmapUnlockBits, BITS_LOCK, -1, GenericError, nullptr, false);
}

// Loads the test-only reader module, takes its platform table and puts the
// counting hooks over it; null when the module is missing. platform stays
// null when the module has no table to give.
inline HMODULE load_probe(const char* path)
{
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr)
        return nullptr;
    hide_cpu_features = reinterpret_cast<HideCpuFeaturesFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "HideCpuFeatures")));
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
