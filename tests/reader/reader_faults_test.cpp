// Every platform call the reader makes, failed in turn at each of its
// invocations during an open: the open gives null (or, should the reader
// ever recover, a complete handle) and leaves nothing acquired. Each slot
// of the probe module's call table is wrapped by a hook that counts its
// calls, can fail the Nth, and keeps a tally of what is live.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "reader/gdiplus_reader.h"
#include "reader_fixture.h"

namespace {

using namespace Gdiplus;

ReaderPlatform* platform = nullptr;

// What the reader holds, by kind; each acquire adds one, each release
// takes one away. Zero everywhere once a handle is closed or refused.
enum Kind { NONE, HEAP, FILE_HANDLE, GLOBAL, LOCK, SESSION, IMAGE, BITS_LOCK, SECTION, KINDS };
int live[KINDS];
const char* const kind_names[KINDS] = {"-", "heap", "file", "global", "lock", "session", "image", "bits lock",
                                       "section"};

struct SlotInfo {
    const char* name;
    int* calls;
    int* fail_at;
    bool fallible;
};
std::vector<SlotInfo> slots;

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

bool status_ok(GpStatus s) { return s == Ok; }
bool handle_ok(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
template <typename T> bool non_null(T p) { return p != nullptr; }
bool nonzero(int v) { return v != 0; }
bool acquired_lock(LPVOID p) { return p != nullptr; }

#define HOOK(slot, kind, change, fail, ok, fallible) \
    Slot<&ReaderPlatform::slot>::install(#slot, kind, change, fail, ok, fallible)

void install_hooks()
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
    HOOK(GdipBitmapLockBits, BITS_LOCK, +1, OutOfMemory, status_ok, true);
    HOOK(GdipBitmapUnlockBits, BITS_LOCK, -1, GenericError, nullptr, false);
    HOOK(CreateDIBSection, SECTION, +1, nullptr, non_null<HBITMAP>, true);
    HOOK(GetObjectA, NONE, 0, 0, nonzero, true);
    HOOK(DeleteObject, SECTION, -1, FALSE, nullptr, false);
    // A stream takes its memory over: the global block becomes the stream.
}

void reset_counts()
{
    for (SlotInfo& s : slots)
        *s.calls = *s.fail_at = 0;
}

// Live resources of every kind.
std::string leaks()
{
    std::string out;
    for (int k = HEAP; k < KINDS; ++k)
        if (live[k] != 0)
            out += std::string(kind_names[k]) + " " + std::to_string(live[k]) + "; ";
    return out;
}

void reset_live()
{
    for (int& n : live)
        n = 0;
}

class ReaderFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module = LoadLibraryA(PROBE_MODULE);
        ASSERT_NE(module, nullptr);
        auto get_platform = reinterpret_cast<ReaderPlatform* (WINAPI*)(void)>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetReaderPlatform")));
        auto get_table = reinterpret_cast<GetInputPluginTableFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")));
        ASSERT_NE(get_platform, nullptr);
        ASSERT_NE(get_table, nullptr);
        platform = get_platform();
        table = get_table();
        install_hooks();
    }

    void SetUp() override
    {
        ASSERT_NE(table, nullptr);
        reset_live();
        reset_counts();
    }

    static inline HMODULE module = nullptr;
    static inline INPUT_PLUGIN_TABLE* table = nullptr;
};

TEST_F(ReaderFaults, CleanOpenHoldsOneOfEachUntilClose)
{
    void* ih = table->func_open(fixture("orient_6.jpg").c_str());
    ASSERT_NE(ih, nullptr);
    EXPECT_EQ(live[HEAP], 2) << "the record and the stream";
    EXPECT_EQ(live[GLOBAL], 1) << "the file's bytes";
    EXPECT_EQ(live[LOCK], 1) << "held by the stream";
    EXPECT_EQ(live[SESSION], 1);
    EXPECT_EQ(live[IMAGE], 1);
    EXPECT_EQ(live[SECTION], 1);
    EXPECT_EQ(live[FILE_HANDLE], 0) << "the file is closed once read";
    EXPECT_EQ(live[BITS_LOCK], 0);
    EXPECT_EQ(table->func_close(ih), 1);
    EXPECT_EQ(leaks(), "");
}

TEST_F(ReaderFaults, EveryFailedCallAtEveryInvocationFreesAll)
{
    int gdi_before = -1;
    for (const char* file : {"orient_6.jpg", "alpha.png", "animated.gif"}) {
        const std::string path = fixture(file);
        // A clean open first: how often each call is made.
        reset_counts();
        void* ih = table->func_open(path.c_str());
        ASSERT_NE(ih, nullptr) << file;
        table->func_close(ih);
        if (gdi_before < 0)
            gdi_before = live_gdi_objects();  // after the decoder's first use
        std::vector<int> clean_calls;
        for (const SlotInfo& s : slots)
            clean_calls.push_back(*s.calls);

        for (size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].fallible)
                continue;
            for (int n = 1; n <= clean_calls[i]; ++n) {
                reset_counts();
                reset_live();
                *slots[i].fail_at = n;
                ih = table->func_open(path.c_str());
                if (ih != nullptr) {
                    // Recovering is allowed; a half-made handle is not.
                    INPUT_INFO info = {};
                    table->func_info_get(ih, &info);
                    const BITMAPINFOHEADER* h = info.format;
                    ASSERT_TRUE(h && h->biSize == 40 && h->biBitCount == 32 && h->biWidth > 0 && h->biHeight > 0)
                        << file << ": " << slots[i].name << " #" << n;
                    std::vector<uint8_t> pixels(static_cast<size_t>(h->biWidth) * h->biHeight * 4);
                    EXPECT_EQ(table->func_read_video(ih, 0, pixels.data()), static_cast<int>(pixels.size()));
                    table->func_close(ih);
                }
                EXPECT_EQ(leaks(), "") << file << ": " << slots[i].name << " failing at call " << n;
            }
        }
    }
    EXPECT_EQ(live_gdi_objects(), gdi_before);
}

TEST_F(ReaderFaults, EveryFallibleCallIsMadeByAnOpen)
{
    // Guards the test above: a slot never called would never be failed.
    reset_counts();
    void* ih = table->func_open(fixture("orient_6.jpg").c_str());
    ASSERT_NE(ih, nullptr);
    table->func_close(ih);
    for (const SlotInfo& s : slots) {
        if (s.fallible) {
            EXPECT_GT(*s.calls, 0) << s.name;
        }
    }
}

}  // namespace
