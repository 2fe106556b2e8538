// The probe module's platform call table with every slot wrapped by the
// fault harness (tests/support/slot_harness.h): calls counted, the Nth
// failed, a tally of what is live, by kind. Shared by the reader's fault
// and stream tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "reader/win32/reader_platform.h"
#include "slot_harness.h"
#include "tests/support/cpu_features_probe.h"

namespace probe_hooks {

using namespace Gdiplus;
using slot_harness::SlotControl;
using Harness = slot_harness::Harness<ReaderPlatform>;

inline ReaderPlatform* platform = nullptr;
// The module's HideCpuFeatures, once loaded.
inline HideCpuFeaturesFn hide_cpu_features = nullptr;

// What the reader holds, by kind; each acquire adds one, each release
// takes one away. Zero everywhere once a handle is closed or refused.
enum Kind { NONE, HEAP, CRT_HEAP, KERNEL_HANDLE, GLOBAL, LOCK, VIEW, SESSION, HOOK, IMAGE, BITS_LOCK, KINDS };
static_assert(KINDS <= slot_harness::MAX_KINDS);
inline int (&live)[slot_harness::MAX_KINDS] = Harness::live;
inline const char* const kind_names[KINDS] = {"-",    "heap",    "C heap", "kernel handle", "global", "lock",
                                              "view", "session", "hook",   "image",         "bits lock"};

// Every slot, in the order hooked.
inline std::vector<SlotControl*>& slots = Harness::slots;

inline bool status_ok(GpStatus s) { return s == Ok; }
inline bool handle_ok(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
template <typename T> inline bool non_null(T p) { return p != nullptr; }
inline bool acquired_lock(LPVOID p) { return p != nullptr; }

#define HOOK(slot, kind, change, fail, ok, fallible) \
    slot_harness::hook_slot<&ReaderPlatform::slot, false>(#slot, kind, change, fail, ok, fallible)
#define HOOK_CDECL(slot, kind, change, fail, ok, fallible) \
    slot_harness::hook_slot<&ReaderPlatform::slot, true>(#slot, kind, change, fail, ok, fallible)

inline void install_hooks()
{
    slot_harness::take_table(platform);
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
    HOOK_CDECL(realloc, CRT_HEAP, 0, static_cast<void*>(nullptr), nullptr, true).delta =
        [](void* result, void* block, size_t bytes) {
            if (!block)
                return result ? 1 : 0;
            return !result && bytes == 0 ? -1 : 0;  // realloc(block, 0) frees it
        };
    HOOK_CDECL(free, CRT_HEAP, -1, 0, nullptr, false).delta = [](int, void* block) { return block ? -1 : 0; };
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
    Harness::reset_counts();
}

// Live resources of every kind.
inline std::string leaks()
{
    return slot_harness::leaks(live, kind_names, KINDS);
}

inline void reset_live()
{
    Harness::reset_live();
}

}  // namespace probe_hooks
