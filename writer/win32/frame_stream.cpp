/*
 * Keeps an encoder's output in one growable memory block behind an IStream, so that an encoder
 * that writes to streams fills memory the export can read directly. The free functions create,
 * rewind, read and free the stream for its owner, while the encoder works through the interface
 * methods. Those share the block, its capacity, the size and the position: growth goes through
 * reserve, and gaps are filled by extend. A caller rewinds before each frame and takes the data
 * pointer after the encoder has finished, because a later write may move the block.
 */
#include "writer/win32/frame_stream.h"

#include <new>
#include <string.h>

#include "writer/win32/writer_platform.h"

namespace {

// A frame file is one file of at most this many bytes.
constexpr uint64_t STREAM_LIMIT = INT32_MAX;

}  // namespace

// Capacity counts the bytes the block can hold, size those that belong to the file, so size never
// exceeds capacity. Bytes between the two may be left over from an earlier frame and are not part
// of the stream.
struct FrameStream final : public IStream {
    uint8_t* block = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    uint64_t position = 0;   // may lie past the size, as seeks allow
    LONG refs = 1;

    FrameStream() = default;
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // Room for needed bytes, keeping the first size of them; at least
    // doubles, so a frame that outgrows the block moves it a few times at
    // most.
    bool reserve(uint64_t needed)
    {
        if (needed <= capacity)
            return true;
        // Refused before the doubling, so every size that reaches the allocation fits the limit
        // and the casts to size_t lose nothing.
        if (needed > STREAM_LIMIT)
            return false;
        // With a capacity of 100, a need of 150 gives 200 and a need of 500 gives 500. Near the
        // limit the doubled size is cut back to it, which still covers the need checked above.
        uint64_t grown = static_cast<uint64_t>(capacity) * 2;
        if (grown < needed)
            grown = needed;
        if (grown > STREAM_LIMIT)
            grown = STREAM_LIMIT;
        uint8_t* larger = static_cast<uint8_t*>(export_buffer_alloc(static_cast<size_t>(grown)));
        if (larger == nullptr)
            return false;
        memcpy(larger, block, size);
        // The old block goes only after the new one holds its bytes, so a failed allocation leaves
        // the stream as it was.
        export_buffer_free(block);
        block = larger;
        capacity = static_cast<size_t>(grown);
        return true;
    }

    // Extends the size to end; the bytes between are zero, as a stream
    // that was seeked past its end and then written has them.
    void extend(uint64_t end)
    {
        if (end > size) {
            // The caller must have reserved end bytes first, since nothing is allocated here. The
            // zeros also wipe what a previous frame left in the kept block.
            memset(block + size, 0, static_cast<size_t>(end) - size);
            size = static_cast<size_t>(end);
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
            IsEqualIID(iid, IID_IStream)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    // The count starts at 1 for the owner and is changed with interlocked calls.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }

    // The owner frees the stream; the count only answers the caller.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }

    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG bytes, ULONG* done) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        if (position < size) {
            // A read near the end is cut short and still succeeds: with size 100 and position 90,
            // asking for 20 bytes gives 10. At or past the end it gives 0 bytes and S_OK, so
            // callers learn of the end from the count.
            const uint64_t left = size - position;
            n = left < bytes ? static_cast<ULONG>(left) : bytes;
            memcpy(out, block + position, n);
            position += n;
        }
        if (done)
            *done = n;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG bytes, ULONG* done) override
    {
        if (done)
            *done = 0;
        if (!data)
            return STG_E_INVALIDPOINTER;
        // Leaves before the gap is filled, so an empty write past the end does not lengthen the
        // stream.
        if (bytes == 0)
            return S_OK;
        const uint64_t end = position + bytes;
        // A refusal comes before any change: size and position stay put and the caller's count is
        // already 0.
        if (!reserve(end))
            return STG_E_MEDIUMFULL;
        // Acts only when a seek went past the end. With size 10 and position 16, writing 4 bytes
        // zeroes bytes 10 to 15 and ends with size 20.
        extend(position);
        memcpy(block + position, data, bytes);
        position = end;
        // Overwriting earlier bytes, such as a header, keeps the size; only a write that ends
        // beyond it moves it.
        if (end > size)
            size = static_cast<size_t>(end);
        if (done)
            *done = bytes;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override
    {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<int64_t>(position);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<int64_t>(size);
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // Positions stay far inside int64_t: the size is at most STREAM_LIMIT.
        if (move.QuadPart < -base || move.QuadPart > INT64_MAX - base)
            return STG_E_INVALIDFUNCTION;
        // A seek past the end allocates nothing; the next write that carries bytes makes the room.
        position = static_cast<uint64_t>(base + move.QuadPart);
        if (now)
            now->QuadPart = position;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER new_size) override
    {
        if (!reserve(new_size.QuadPart))
            return STG_E_MEDIUMFULL;
        // Shrinking keeps the block and the position, which may then lie past the new end.
        if (new_size.QuadPart < size)
            size = static_cast<size_t>(new_size.QuadPart);
        else
            extend(new_size.QuadPart);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        const uint64_t left = position < size ? size - position : 0;
        // The count is cut to what is left in the stream, at most STREAM_LIMIT, so it fits a ULONG
        // and one Write on the target is enough.
        const ULONG n = static_cast<ULONG>(bytes.QuadPart < left ? bytes.QuadPart : left);
        ULONG put = 0;
        const HRESULT result = n ? target->Write(block + position, n, &put) : S_OK;
        position += n;
        if (read)
            read->QuadPart = n;
        if (written)
            written->QuadPart = put;
        return result;
    }

    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }

    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

    // No name: the stream is a block of memory.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        if (flags != STATFLAG_DEFAULT && flags != STATFLAG_NONAME && flags != STATFLAG_NOOPEN)
            return STG_E_INVALIDFLAG;
        // Clearing the whole structure leaves the name pointer null whichever flag was passed.
        memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size;
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
};

FrameStream* frame_stream_create(size_t capacity_bytes)
{
    void* memory = export_buffer_alloc(sizeof(FrameStream));
    if (memory == nullptr)
        return nullptr;
    // Built in place because its memory comes from the export's allocator, and so must go back
    // through frame_stream_free, not delete.
    FrameStream* stream = new (memory) FrameStream();
    if (!stream->reserve(capacity_bytes)) {
        frame_stream_free(stream);
        return nullptr;
    }
    return stream;
}

IStream* frame_stream_interface(FrameStream* stream)
{
    return stream;
}

void frame_stream_rewind(FrameStream* stream)
{
    stream->size = 0;
    stream->position = 0;
}

const uint8_t* frame_stream_data(const FrameStream* stream)
{
    return stream->block;
}

size_t frame_stream_size(const FrameStream* stream)
{
    return stream->size;
}

void frame_stream_free(FrameStream* stream)
{
    if (stream == nullptr)
        return;
    // The block is freed first, while the object that points to it still exists.
    export_buffer_free(stream->block);
    stream->~FrameStream();
    export_buffer_free(stream);
}
