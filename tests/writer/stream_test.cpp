// The stream TIFF and GIF frames are encoded into, driven directly through
// the probe module. One script of calls, as an encoder may make them (seek
// back to patch a header, seek to the end, grow, shrink, copy out), runs on
// the writer's stream and on the system's own memory stream
// (CreateStreamOnHGlobal) and must give the same transcript, so the
// expectations are the platform's behaviour, not only ours. The script
// reads no byte IStream leaves undefined (gaps, a grown size) and compares
// failures, not their codes: Wine's stream answers a bad seek with
// STG_E_SEEKERROR where the interface documents STG_E_INVALIDFUNCTION, and
// reads from past the end after a shrink. Then what only ours promises: the
// documented codes, zero bytes where IStream leaves them undefined, one
// block per export, growth that keeps the bytes, a refused growth that
// changes nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "seam_recorder.h"

namespace {

std::string hr(HRESULT result)
{
    return result == S_OK ? "ok" : SUCCEEDED(result) ? "success" : "failed";
}

struct Script {
    IStream* s;
    std::vector<std::string> log;

    void write(const std::string& bytes)
    {
        ULONG done = 99;
        const HRESULT r = s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
        log.push_back("write " + hr(r) + " " + std::to_string(done));
    }
    void seek(LONGLONG move, DWORD origin)
    {
        LARGE_INTEGER m;
        m.QuadPart = move;
        ULARGE_INTEGER now;
        now.QuadPart = 12345;
        const HRESULT r = s->Seek(m, origin, &now);
        log.push_back("seek " + hr(r) + (SUCCEEDED(r) ? " " + std::to_string(now.QuadPart) : std::string()));
    }
    void read(ULONG count)
    {
        std::string out(count, '?');
        ULONG done = 99;
        const HRESULT r = s->Read(&out[0], count, &done);
        out.resize(done);
        log.push_back("read " + hr(r) + " [" + out + "]");
    }
    void set_size(ULONGLONG size)
    {
        ULARGE_INTEGER n;
        n.QuadPart = size;
        log.push_back("set_size " + hr(s->SetSize(n)));
    }
    void stat()
    {
        STATSTG st = {};
        const HRESULT r = s->Stat(&st, STATFLAG_NONAME);
        log.push_back("stat " + hr(r) + " type " + std::to_string(st.type) + " size " +
                      std::to_string(st.cbSize.QuadPart));
    }
    void copy_to(ULONGLONG count)
    {
        IStream* target = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
        ULARGE_INTEGER n, read, written;
        n.QuadPart = count;
        read.QuadPart = written.QuadPart = 99;
        const HRESULT r = s->CopyTo(target, n, &read, &written);
        std::string copied(64, '?');
        LARGE_INTEGER zero = {};
        ULONG got = 0;
        target->Seek(zero, STREAM_SEEK_SET, nullptr);
        target->Read(&copied[0], 64, &got);
        copied.resize(got);
        target->Release();
        log.push_back("copy_to " + hr(r) + " " + std::to_string(read.QuadPart) + " " +
                      std::to_string(written.QuadPart) + " [" + copied + "]");
    }
    void lock()
    {
        ULARGE_INTEGER at = {}, count;
        count.QuadPart = 4;
        log.push_back("lock " + hr(s->LockRegion(at, count, LOCK_WRITE)));
    }
};

// What an encoder does with its stream, and the edges around it.
std::vector<std::string> run_script(IStream* stream)
{
    Script t{stream, {}};
    t.write("II*_");            // a header with a place for an offset
    t.write("");                // nothing written moves nothing
    t.seek(0, STREAM_SEEK_END);
    t.write("pixels");
    t.seek(2, STREAM_SEEK_SET); // patch the header
    t.write("@@");
    t.seek(0, STREAM_SEEK_CUR);
    t.seek(14, STREAM_SEEK_SET);    // past the end, leaving a gap
    t.write("end");
    t.stat();
    t.seek(-100, STREAM_SEEK_CUR);  // before the start
    t.seek(1, 7);                   // no such origin
    t.seek(0, STREAM_SEEK_SET);
    t.read(10);
    t.seek(14, STREAM_SEEK_SET);
    t.read(64);
    t.read(4);                      // at the end
    t.set_size(6);                  // shorter: the position stays past it
    t.stat();
    t.seek(-3, STREAM_SEEK_END);
    t.read(2);
    t.set_size(9);                  // longer
    t.seek(0, STREAM_SEEK_SET);
    t.read(6);
    t.seek(1, STREAM_SEEK_SET);
    t.copy_to(4);
    t.seek(0, STREAM_SEEK_CUR);
    t.set_size(6);
    t.copy_to(100);                 // only what is left
    t.seek(0, STREAM_SEEK_CUR);
    t.lock();
    return t.log;
}

class WriterStream : public ProbeTest {
protected:
    FrameStreamCalls calls = {};
    void SetUp() override
    {
        ProbeTest::SetUp();
        ASSERT_NE(probe, nullptr);
        calls = probe->stream;
    }
    std::string contents(FrameStream* s)
    {
        return std::string(reinterpret_cast<const char*>(calls.data(s)), calls.size(s));
    }
};

TEST_F(WriterStream, BehavesAsTheSystemsMemoryStream)
{
    IStream* system = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &system), S_OK);
    const std::vector<std::string> expected = run_script(system);
    system->Release();

    for (size_t capacity : {size_t(4096), size_t(1)}) {    // roomy, and growing at every write
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        FrameStream* s = calls.create(capacity);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(run_script(calls.interface_of(s)), expected);
        EXPECT_EQ(contents(s), "II@@pi");
        calls.free(s);
    }
}

TEST_F(WriterStream, DocumentedCodesAndNoUndefinedBytes)
{
    FrameStream* s = calls.create(16);
    ASSERT_NE(s, nullptr);
    IStream* stream = calls.interface_of(s);
    LARGE_INTEGER move;
    move.QuadPart = 3;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("ab", 2, &done), S_OK);
    EXPECT_EQ(contents(s), std::string("\0\0\0ab", 5)) << "a gap reads as zero bytes";
    ULARGE_INTEGER size;
    size.QuadPart = 8;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    EXPECT_EQ(contents(s), std::string("\0\0\0ab\0\0\0", 8)) << "so does a grown size";
    size.QuadPart = 1;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    char byte = '?';
    done = 99;
    EXPECT_EQ(stream->Read(&byte, 1, &done), S_OK);
    EXPECT_EQ(done, 0u) << "nothing past the end after a shrink";
    move.QuadPart = -6;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
    move.QuadPart = 0;
    EXPECT_EQ(stream->Seek(move, 3, nullptr), STG_E_INVALIDFUNCTION);
    STATSTG st = {};
    EXPECT_EQ(stream->Stat(&st, 7), STG_E_INVALIDFLAG);
    calls.free(s);
}

TEST_F(WriterStream, OneBlockServesEveryFrameOfItsSize)
{
    FrameStream* s = calls.create(1000);
    ASSERT_NE(s, nullptr);
    IStream* stream = calls.interface_of(s);
    const int blocks = seam.count(Slot::HeapAlloc);
    EXPECT_EQ(blocks, 2) << "the stream and its block";
    for (int frame = 0; frame < 5; ++frame) {
        calls.rewind(s);
        EXPECT_EQ(calls.size(s), 0u);
        const std::string bytes(1000, static_cast<char>('a' + frame));
        ULONG done = 0;
        ASSERT_EQ(stream->Write(bytes.data(), 1000, &done), S_OK);
        EXPECT_EQ(contents(s), bytes);
        // An encoder's references never free it.
        stream->AddRef();
        stream->Release();
        stream->Release();
    }
    EXPECT_EQ(seam.count(Slot::HeapAlloc), blocks);
    EXPECT_EQ(seam.count(Slot::HeapFree), 0);

    // A larger frame moves the block once, keeping its bytes; the next
    // frames of that size take nothing more.
    const std::string large(5000, 'L');
    for (int frame = 0; frame < 3; ++frame) {
        calls.rewind(s);
        ULONG done = 0;
        ASSERT_EQ(stream->Write(large.data(), 10, &done), S_OK);
        ASSERT_EQ(stream->Write(large.data(), 4990, &done), S_OK);
        EXPECT_EQ(contents(s), large);
    }
    EXPECT_EQ(seam.count(Slot::HeapAlloc), blocks + 1);
    EXPECT_EQ(seam.count(Slot::HeapFree), 1);
    calls.free(s);
}

TEST_F(WriterStream, AGrowthRefusedChangesNothing)
{
    FrameStream* s = calls.create(8);
    ASSERT_NE(s, nullptr);
    IStream* stream = calls.interface_of(s);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("12345678", 8, &done), S_OK);
    seam.fail(Slot::HeapAlloc, seam.count(Slot::HeapAlloc) + 1);
    done = 99;
    EXPECT_EQ(stream->Write("9", 1, &done), STG_E_MEDIUMFULL);
    EXPECT_EQ(done, 0u);
    seam.fail(Slot::HeapAlloc, seam.count(Slot::HeapAlloc) + 1);
    ULARGE_INTEGER larger;
    larger.QuadPart = 100;
    EXPECT_EQ(stream->SetSize(larger), STG_E_MEDIUMFULL);
    EXPECT_EQ(contents(s), "12345678");
    // Past what a frame file may hold, nothing is even asked for.
    const int blocks = seam.count(Slot::HeapAlloc);
    LARGE_INTEGER beyond;
    beyond.QuadPart = INT32_MAX;
    ASSERT_EQ(stream->Seek(beyond, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Write("x", 1, &done), STG_E_MEDIUMFULL);
    larger.QuadPart = static_cast<ULONGLONG>(INT32_MAX) + 1;
    EXPECT_EQ(stream->SetSize(larger), STG_E_MEDIUMFULL);
    EXPECT_EQ(seam.count(Slot::HeapAlloc), blocks);
    EXPECT_EQ(contents(s), "12345678");
    // Clone is refused, as the interface allows.
    IStream* clone = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    calls.free(s);
}

TEST_F(WriterStream, NoStreamWithoutItsFirstBlock)
{
    for (int nth : {1, 2}) {
        seam.reset_counts();
        seam.fail(Slot::HeapAlloc, nth);
        EXPECT_EQ(calls.create(64), nullptr) << nth;
    }
}

}  // namespace
