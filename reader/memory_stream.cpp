/*
 * A read-only, seekable IStream over a block of global memory that it owns and keeps locked.
 * memory_stream_create locks the block and builds the object in memory from record_alloc; Read and
 * Seek then share one position, and the Release that drops the count to zero frees object and
 * block together. Until creation succeeds, the block stays the caller's.
 */
#include "memory_stream.h"

#include <new>
#include <string.h>

#include "gdiplus_reader.h"

namespace {

class MemoryStream final : public IStream {
public:
    MemoryStream(HGLOBAL memory, const BYTE* bytes, DWORD size) : memory_(memory), bytes_(bytes), size_(size) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
            IsEqualIID(iid, IID_IStream)) {
            *out = static_cast<IStream*>(this);
            // The pointer handed out counts as a reference of its own, to be given back with
            // Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = static_cast<ULONG>(InterlockedDecrement(&refs_));
        if (left == 0) {
            // Copied out first, because the member is gone once the object is destroyed and its
            // record freed.
            HGLOBAL memory = memory_;
            // The object was built by placement new in a record_alloc block, so it is destroyed by
            // hand and freed with record_free; delete would go to the wrong heap.
            this->~MemoryStream();
            record_free(this);
            memory_unlock(memory);
            memory_free(memory);
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG bytes, ULONG* done) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        // Seek may have left the position past the end, where the subtraction below would wrap, so
        // this test has to come first. Near the end the read is cut short: with size 10 and
        // position 8, a request for 4 bytes gives 2.
        if (position_ < size_) {
            n = static_cast<ULONG>(size_ - position_ < bytes ? size_ - position_ : bytes);
            memcpy(out, bytes_ + position_, n);
            position_ += n;
        }
        // The count is optional for the caller. A short or empty read still returns S_OK, so the
        // count is what tells the end.
        if (done)
            *done = n;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override
    {
        LONGLONG base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
        case STREAM_SEEK_END: base = static_cast<LONGLONG>(size_); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target = 0;
        // An offset from the end is normally negative: size 100 and move -4 give 96. A sum that
        // overflows or falls before the start is refused with the position unchanged.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);  // past the end is allowed; reads give nothing
        if (now)
            now->QuadPart = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* out, DWORD /*flags*/) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        // Zeroing also leaves the name null whatever the flags ask for, so the caller has no
        // string to free.
        memset(out, 0, sizeof *out);
        out->type = STGTY_STREAM;
        out->cbSize.QuadPart = size_;
        out->grfMode = STGM_READ;
        return S_OK;
    }

    // Read-only, and nothing else is needed by a decoder.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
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
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    // Private, so that code outside the class can end the object only through Release.
    ~MemoryStream() = default;

    // Starts at one: the reference memory_stream_create returns to its caller.
    LONG refs_ = 1;
    HGLOBAL memory_;
    const BYTE* bytes_;
    ULONGLONG size_;
    ULONGLONG position_ = 0;
};

}  // namespace

IStream* memory_stream_create(HGLOBAL memory, DWORD size)
{
    // The bytes stay locked, at one address, for the stream's life.
    const BYTE* bytes = memory_lock(memory);
    if (!bytes)
        return nullptr;
    void* place = record_alloc(sizeof(MemoryStream));
    if (!place) {
        // Undoes the lock, so the caller gets the memory back as it was.
        memory_unlock(memory);
        return nullptr;
    }
    return new (place) MemoryStream(memory, bytes, size);
}
