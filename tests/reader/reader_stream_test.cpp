// The reader's memory stream, driven directly through the probe module's
// call table: Clone and CopyTo as a decoder on Windows may use them. Each
// case runs on the reader's stream and on the system's own memory stream
// (CreateStreamOnHGlobal), so the expectations are the platform's
// behaviour, not only ours; leak counts apply to the reader's stream.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "probe_hooks.h"

namespace {

using namespace probe_hooks;

constexpr DWORD SIZE = 1000;

std::vector<uint8_t> pattern()
{
    std::vector<uint8_t> bytes(SIZE);
    for (DWORD i = 0; i < SIZE; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

// The pattern in movable global memory from the given allocator.
HGLOBAL global_copy(HGLOBAL (WINAPI* alloc)(UINT, SIZE_T), LPVOID (WINAPI* lock)(HGLOBAL),
                    BOOL (WINAPI* unlock)(HGLOBAL))
{
    HGLOBAL memory = alloc(GMEM_MOVEABLE, SIZE);
    if (!memory)
        return nullptr;
    const std::vector<uint8_t> bytes = pattern();
    memcpy(lock(memory), bytes.data(), SIZE);
    unlock(memory);
    return memory;
}

IStream* reader_stream()
{
    // Allocated through the table so the tally sees it freed by the stream.
    HGLOBAL memory = global_copy(platform->GlobalAlloc, platform->GlobalLock, platform->GlobalUnlock);
    return memory ? platform->CreateMemoryStream(memory, SIZE) : nullptr;
}

IStream* system_stream()
{
    HGLOBAL memory = global_copy(GlobalAlloc, GlobalLock, GlobalUnlock);
    IStream* stream = nullptr;
    if (memory && FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    return stream;
}

const struct Maker {
    const char* name;
    IStream* (*make)();
    bool ours;
} makers[] = {{"reader stream", reader_stream, true}, {"system stream", system_stream, false}};

ULONGLONG position(IStream* stream)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER now = {};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &now), S_OK);
    return now.QuadPart;
}

void seek_to(IStream* stream, LONGLONG to)
{
    LARGE_INTEGER at;
    at.QuadPart = to;
    ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
}

std::vector<uint8_t> read_some(IStream* stream, ULONG count)
{
    std::vector<uint8_t> out(count);
    ULONG got = 0;
    EXPECT_EQ(stream->Read(out.data(), count, &got), S_OK);
    out.resize(got);
    return out;
}

std::vector<uint8_t> slice(size_t from, size_t count)
{
    const std::vector<uint8_t> bytes = pattern();
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// All of a writable stream's bytes, from its start.
std::vector<uint8_t> contents(IStream* stream)
{
    STATSTG stat = {};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    seek_to(stream, 0);
    return read_some(stream, static_cast<ULONG>(stat.cbSize.QuadPart));
}

class ReaderStream : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module = load_probe(PROBE_MODULE);
        ASSERT_NE(module, nullptr);
        ASSERT_NE(platform, nullptr);
    }

    void SetUp() override
    {
        ASSERT_NE(platform, nullptr);
        reset_live();
        reset_counts();
    }

    static inline HMODULE module = nullptr;
};

TEST_F(ReaderStream, CloneReadsTheSameBytesFromTheSamePlaceAndMovesOnItsOwn)
{
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.name);
        IStream* original = maker.make();
        ASSERT_NE(original, nullptr);
        seek_to(original, 100);
        IStream* clone = nullptr;
        ASSERT_EQ(original->Clone(&clone), S_OK);
        ASSERT_NE(clone, nullptr);
        ASSERT_NE(clone, original);
        EXPECT_EQ(position(clone), 100u) << "a clone starts where the original is";

        EXPECT_EQ(read_some(clone, 10), slice(100, 10));
        EXPECT_EQ(position(clone), 110u);
        EXPECT_EQ(position(original), 100u) << "reading the clone moved the original";
        EXPECT_EQ(read_some(original, 5), slice(100, 5));
        EXPECT_EQ(position(clone), 110u) << "reading the original moved the clone";

        seek_to(clone, 990);
        EXPECT_EQ(read_some(clone, 50), slice(990, 10)) << "the clone ends where the bytes end";
        EXPECT_EQ(position(original), 105u);
        STATSTG stat = {};
        ASSERT_EQ(clone->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, SIZE);

        // A clone of a clone shares the same bytes too.
        IStream* second = nullptr;
        seek_to(clone, 0);
        ASSERT_EQ(clone->Clone(&second), S_OK);
        EXPECT_EQ(read_some(second, SIZE), pattern());
        second->Release();
        clone->Release();
        original->Release();
        if (maker.ours) {
            EXPECT_EQ(leaks(), "");
        }
    }
}

TEST_F(ReaderStream, BytesLiveUntilTheLastStreamIsReleased)
{
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.name);
        IStream* original = maker.make();
        ASSERT_NE(original, nullptr);
        IStream* clone = nullptr;
        ASSERT_EQ(original->Clone(&clone), S_OK);
        EXPECT_EQ(original->Release(), 0u);
        if (maker.ours) {
            EXPECT_EQ(live[GLOBAL], 1) << "the bytes went with the original";
            EXPECT_EQ(live[LOCK], 1);
            EXPECT_EQ(live[HEAP], 2) << "the clone and the shared bytes";
        }
        EXPECT_EQ(read_some(clone, SIZE), pattern());
        // The clone can clone on after the original is gone.
        IStream* late = nullptr;
        ASSERT_EQ(clone->Clone(&late), S_OK);
        EXPECT_EQ(clone->Release(), 0u);
        seek_to(late, 500);
        EXPECT_EQ(read_some(late, 20), slice(500, 20));
        EXPECT_EQ(late->Release(), 0u);
        if (maker.ours) {
            EXPECT_EQ(leaks(), "");
        }
    }
}

TEST_F(ReaderStream, CopyToCopiesUpToCbFromThePositionIntoTheTarget)
{
    const struct {
        ULONGLONG from, cb, copied;
    } cases[] = {
        {0, SIZE, SIZE},          // everything
        {0, ~0ull, SIZE},         // a count beyond the end: what there is
        {100, 50, 50},            // from the middle, part of it
        {990, 50, 10},            // the tail
        {SIZE, 10, 0},            // at the end
        {SIZE + 20, 10, 0},       // past the end
        {300, 0, 0},              // nothing asked
    };
    for (const Maker& maker : makers) {
        for (const auto& c : cases) {
            // Wine's global-memory stream copies from beyond its block
            // here, the reason the reader has a stream of its own.
            if (!maker.ours && c.from > SIZE)
                continue;
            SCOPED_TRACE(std::string(maker.name) + " from " + std::to_string(c.from) + " cb " + std::to_string(c.cb));
            IStream* source = maker.make();
            ASSERT_NE(source, nullptr);
            IStream* target = nullptr;
            ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
            // The target's own position counts: the copy lands there.
            ASSERT_EQ(target->Write("ab", 2, nullptr), S_OK);
            seek_to(source, static_cast<LONGLONG>(c.from));
            ULARGE_INTEGER cb, read, written;
            cb.QuadPart = c.cb;
            read.QuadPart = written.QuadPart = 12345;
            EXPECT_EQ(source->CopyTo(target, cb, &read, &written), S_OK);
            EXPECT_EQ(read.QuadPart, c.copied);
            EXPECT_EQ(written.QuadPart, c.copied);
            EXPECT_EQ(position(source), c.from + c.copied);
            EXPECT_EQ(position(target), 2 + c.copied);
            std::vector<uint8_t> want = {'a', 'b'};
            if (c.copied) {
                const std::vector<uint8_t> part = slice(c.from, c.copied);
                want.insert(want.end(), part.begin(), part.end());
            }
            EXPECT_EQ(contents(target), want);
            target->Release();
            source->Release();
        }
        if (maker.ours) {
            EXPECT_EQ(leaks(), "") << maker.name;
        }
    }
}

TEST_F(ReaderStream, CopyToWithoutCountsOrIntoARefusingTarget)
{
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.name);
        IStream* source = maker.make();
        ASSERT_NE(source, nullptr);
        // The counts are optional.
        IStream* target = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
        seek_to(source, 600);
        ULARGE_INTEGER cb;
        cb.QuadPart = 100;
        EXPECT_EQ(source->CopyTo(target, cb, nullptr, nullptr), S_OK);
        EXPECT_EQ(position(source), 700u);
        EXPECT_EQ(contents(target), slice(600, 100));
        target->Release();

        // A read-only target (the reader's own stream) refuses the write;
        // the error comes back and nothing is reported written.
        IStream* refusing = reader_stream();
        ASSERT_NE(refusing, nullptr);
        ULARGE_INTEGER read, written;
        written.QuadPart = 12345;
        EXPECT_TRUE(FAILED(source->CopyTo(refusing, cb, &read, &written)));
        EXPECT_EQ(written.QuadPart, 0u);
        EXPECT_EQ(read_some(refusing, 3), slice(0, 3)) << "the refusing target is unchanged";
        refusing->Release();
        source->Release();
    }
    EXPECT_EQ(leaks(), "");
}

TEST_F(ReaderStream, CloneWithoutMemoryFailsCleanly)
{
    IStream* original = reader_stream();
    ASSERT_NE(original, nullptr);
    seek_to(original, 40);
    reset_counts();
    slots[0]->fail_at = 1;  // HeapAlloc, the first slot
    ASSERT_STREQ(slots[0]->name, "HeapAlloc");
    IStream* clone = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(original->Clone(&clone), E_OUTOFMEMORY);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(read_some(original, 4), slice(40, 4)) << "the original is untouched";
    EXPECT_EQ(original->Clone(nullptr), STG_E_INVALIDPOINTER);
    original->Release();
    EXPECT_EQ(leaks(), "");
}

}  // namespace
