// Every platform call the reader makes, failed in turn at each of its
// invocations during an open: the open gives null (or, should the reader
// ever recover, a complete handle) and leaves nothing acquired. Each slot
// of the probe module's call table is wrapped by a hook that counts its
// calls, can fail the Nth, and keeps a tally of what is live.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_hooks.h"
#include "reader_fixture.h"

namespace {

using namespace probe_hooks;

class ReaderFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module = load_probe(PROBE_MODULE);
        ASSERT_NE(module, nullptr);
        ASSERT_NE(platform, nullptr);
        auto get_table = reinterpret_cast<GetInputPluginTableFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")));
        ASSERT_NE(get_table, nullptr);
        table = get_table();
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
    EXPECT_EQ(live[HEAP], 3) << "the record, the stream and its shared bytes";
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
