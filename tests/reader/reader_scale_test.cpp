// Many pictures open at once in a host of 2 GB of address space (this
// program is not large-address-aware): 150 handles of a 4000 x 3000 phone
// photo (45.8 MiB of pixels each, 6.9 GB in all) through the shipped
// reader, every one reading its whole picture in an order unlike the one
// they were opened in, with the address space they take measured; then
// all closed and opened again.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "address_space.h"
#include "plugin_module.h"
#include "reader/win32/pixel_store.h"
#include "reader_fixture.h"

namespace {

constexpr int HANDLES = 150;
constexpr size_t PICTURE_BYTES = static_cast<size_t>(4000) * 3000 * 4;

uint64_t fingerprint(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes.size(); i += 61)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

double mib(size_t bytes) { return bytes / 1048576.0; }

TEST(ReaderScale, OneHundredFiftyPhonePhotosOpenAtOnceInTwoGigabytes)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    ASSERT_LT(reinterpret_cast<uintptr_t>(system.lpMaximumApplicationAddress), 0x80000000u)
        << "the test program must not be large-address-aware";
    PluginModule module(dist_file("Kesmond.aui"));
    INPUT_PLUGIN_TABLE* table = module.input_table();
    ASSERT_NE(table, nullptr);
    const std::string path = fixture("phone_4000x3000.jpg");
    std::vector<uint8_t> buffer(PICTURE_BYTES);

    // The picture as one handle gives it, and the address space once the
    // decoder and the runtime have settled.
    uint64_t want = 0;
    {
        void* ih = table->func_open(path.c_str());
        ASSERT_NE(ih, nullptr);
        ASSERT_EQ(table->func_read_video(ih, 0, buffer.data()), static_cast<int>(PICTURE_BYTES));
        want = fingerprint(buffer);
        table->func_close(ih);
    }
    const AddressSpace before = address_space();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again after closing all");
        std::vector<void*> handles;
        for (int i = 0; i < HANDLES; ++i) {
            void* ih = table->func_open(path.c_str());
            ASSERT_NE(ih, nullptr) << "open " << i;
            handles.push_back(ih);
        }
        const AddressSpace open = address_space();
        // Every handle reads its whole picture, in an order unlike the
        // opening one (a step of 7 through the 150).
        for (int k = 0; k < HANDLES; ++k) {
            const int i = (k * 7) % HANDLES;
            std::fill(buffer.begin(), buffer.end(), 0);
            ASSERT_EQ(table->func_read_video(handles[i], 0, buffer.data()), static_cast<int>(PICTURE_BYTES)) << i;
            ASSERT_EQ(fingerprint(buffer), want) << "handle " << i;
        }
        const AddressSpace read = address_space();
        for (void* ih : handles)
            table->func_close(ih);
        const AddressSpace closed = address_space();
        printf("round %d: committed %.1f MiB before, %.1f with %d open, %.1f after reading all, %.1f closed; "
               "largest free block %.1f MiB before, %.1f open\n",
               round, mib(before.committed), mib(open.committed), HANDLES, mib(read.committed), mib(closed.committed),
               mib(before.largest_free), mib(read.largest_free));
        EXPECT_LE(open.committed, before.committed + VIEW_BUDGET_BYTES + (64u << 20));
        EXPECT_LE(read.committed, before.committed + VIEW_BUDGET_BYTES + (64u << 20));
        EXPECT_LE(closed.committed, before.committed + (16u << 20));
    }
}

}  // namespace
