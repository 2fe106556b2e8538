// The pixels' mappings and the view budget, through the probe module's
// call table: how many views stay mapped while handles open and read, that
// a handle whose view was unmapped reads the same bytes, that a read falls
// back to small views when the whole picture does not fit the address
// space and gives 0 when nothing fits, and that a picture larger than the
// budget keeps no view between reads.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "probe_fixture.h"
#include "reader/win32/pixel_store.h"
#include "reader_fixture.h"

namespace {

using namespace probe_hooks;

class ReaderViews : public ProbeReaderTest {};

constexpr size_t VIEW_3500 = static_cast<size_t>(3500) * 3500 * 4;

size_t span(size_t bytes)
{
    return (bytes + VIEW_GRANULARITY - 1) / VIEW_GRANULARITY * VIEW_GRANULARITY;
}

// The slot's own calls in the test pass to the hooks beneath, except
// those asking for more than `limit` bytes, which fail as when the
// address space has no free block that large.
LPVOID (WINAPI* map_beneath)(HANDLE, DWORD, DWORD, DWORD, SIZE_T) = nullptr;
SIZE_T map_limit = 0;
LPVOID WINAPI map_up_to_limit(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T bytes)
{
    if (bytes > map_limit)
        return nullptr;
    return map_beneath(mapping, access, high, low, bytes);
}

struct MapLimit {
    explicit MapLimit(SIZE_T limit)
    {
        map_limit = limit;
        map_beneath = platform->MapViewOfFile;
        platform->MapViewOfFile = map_up_to_limit;
    }
    ~MapLimit() { platform->MapViewOfFile = map_beneath; }
};

std::vector<uint8_t> read_whole(const INPUT_PLUGIN_TABLE* table, void* ih, int* count)
{
    INPUT_INFO info = {};
    table->func_info_get(ih, &info);
    std::vector<uint8_t> pixels(static_cast<size_t>(info.format->biWidth) * info.format->biHeight * 4, 0x5A);
    *count = table->func_read_video(ih, 0, pixels.data());
    return pixels;
}

TEST_F(ReaderViews, ViewsStayWithinTheBudgetAndAnUnmappedOneReadsTheSameBytes)
{
    const size_t most = VIEW_BUDGET_BYTES / span(VIEW_3500);
    ASSERT_EQ(most, 4u) << "the case below assumes four such views fit";
    std::vector<void*> handles;
    std::vector<uint8_t> first;
    int count = 0;
    for (size_t i = 0; i < most + 2; ++i) {
        void* ih = table->func_open(fixture("views_3500.png").c_str());
        ASSERT_NE(ih, nullptr) << i;
        handles.push_back(ih);
        if (i == 0) {
            first = read_whole(table, ih, &count);
            ASSERT_EQ(count, static_cast<int>(VIEW_3500));
        }
        EXPECT_EQ(live[VIEW], static_cast<int>(std::min(i + 1, most))) << "after open " << i;
    }
    // The first handle's view went first; it maps again for its read, and
    // another goes instead.
    EXPECT_EQ(read_whole(table, handles[0], &count), first);
    EXPECT_EQ(count, static_cast<int>(VIEW_3500));
    EXPECT_EQ(live[VIEW], static_cast<int>(most));
    // Read in turn, every handle gives the same picture.
    for (void* ih : handles)
        EXPECT_EQ(read_whole(table, ih, &count), first);
    EXPECT_EQ(live[VIEW], static_cast<int>(most));
    for (void* ih : handles)
        table->func_close(ih);
    EXPECT_EQ(leaks(), "");
}

TEST_F(ReaderViews, ViewsThatFillTheBudgetExactlyAllStayMapped)
{
    const size_t bytes = static_cast<size_t>(4096) * 3072 * 4;
    ASSERT_EQ(4 * span(bytes), VIEW_BUDGET_BYTES) << "four such views are the whole budget";
    std::vector<void*> handles;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        handles.push_back(table->func_open(fixture("views_4096x3072.png").c_str()));
        ASSERT_NE(handles.back(), nullptr) << i;
        EXPECT_EQ(live[VIEW], i + 1) << "after open " << i;
    }
    for (void* ih : handles) {
        EXPECT_EQ(read_whole(table, ih, &count).size(), bytes);
        EXPECT_EQ(count, static_cast<int>(bytes));
        EXPECT_EQ(live[VIEW], 4) << "a read unmapped a view though all fit";
    }
    // A fifth picture is over the budget: its view takes the place
    // of the one used longest ago.
    handles.push_back(table->func_open(fixture("views_4096x3072.png").c_str()));
    ASSERT_NE(handles.back(), nullptr);
    EXPECT_EQ(live[VIEW], 4);
    for (void* ih : handles)
        table->func_close(ih);
    EXPECT_EQ(leaks(), "");
}

TEST_F(ReaderViews, AReadWithoutRoomForTheWholePictureCopiesItThroughSmallViews)
{
    void* a = table->func_open(fixture("views_3500.png").c_str());
    ASSERT_NE(a, nullptr);
    int count = 0;
    const std::vector<uint8_t> want = read_whole(table, a, &count);
    // Push a's view out, then leave no room for any view of a whole picture.
    std::vector<void*> others;
    for (int i = 0; i < 4; ++i)
        others.push_back(table->func_open(fixture("views_3500.png").c_str()));
    {
        MapLimit limit(VIEW_CHUNK_BYTES);
        EXPECT_EQ(read_whole(table, a, &count), want);
        EXPECT_EQ(count, static_cast<int>(VIEW_3500));
    }
    // With no view at all the read gives 0, and the handle stays whole.
    {
        MapLimit limit(0);
        EXPECT_EQ(read_whole(table, a, &count).size(), VIEW_3500);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(read_whole(table, a, &count), want);
    for (void* ih : others)
        table->func_close(ih);
    table->func_close(a);
    EXPECT_EQ(leaks(), "");
}

TEST_F(ReaderViews, APictureLargerThanTheBudgetKeepsNoViewBetweenReads)
{
    const size_t bytes = static_cast<size_t>(7200) * 7200 * 4;
    ASSERT_GT(span(bytes), VIEW_BUDGET_BYTES);
    void* ih = table->func_open(fixture("over_budget_7200.png").c_str());
    ASSERT_NE(ih, nullptr);
    EXPECT_EQ(live[VIEW], 0) << "unmapped once written";
    int count = 0;
    const std::vector<uint8_t> pixels = read_whole(table, ih, &count);
    EXPECT_EQ(count, static_cast<int>(bytes));
    EXPECT_EQ(live[VIEW], 0) << "unmapped once read";
    // The stripes: the top-left pixel (last row in memory) is black, the
    // one beside it white.
    const uint8_t* top = &pixels[bytes - 7200 * 4];
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[4], 255);
    EXPECT_EQ(top[3], 255);
    table->func_close(ih);
    EXPECT_EQ(leaks(), "");
}

}  // namespace
