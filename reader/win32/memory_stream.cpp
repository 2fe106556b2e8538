#include "reader/win32/memory_stream.h"

#include <new>
#include <string.h>

#include "reader/win32/reader_platform.h"

namespace {

// The file's bytes, shared by a stream and its clones, locked at one
// address until the last of them is released.
struct SharedBytes {
    LONG refs;
    HGLOBAL memory;
    const BYTE* bytes;
    ULONGLONG size;
};

void shared_bytes_release(SharedBytes* shared)
{
    if (InterlockedDecrement(&shared->refs) != 0)
        return;
    HGLOBAL memory = shared->memory;
    record_free(shared);
    memory_unlock(memory);
    memory_free(memory);
}

// One position over shared bytes. Clone and CopyTo behave as the system's
// own memory streams document them, so a decoder that uses either works
// here as it does there.
class MemoryStream final : public IStream {
public:
    MemoryStream(SharedBytes* shared, ULONGLONG position) : shared_(shared), position_(position) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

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

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = static_cast<ULONG>(InterlockedDecrement(&refs_));
        if (left == 0) {
            SharedBytes* shared = shared_;
            this->~MemoryStream();
            record_free(this);
            shared_bytes_release(shared);
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG bytes, ULONG* done) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        const ULONG n = available(bytes);
        if (n) {
            memcpy(out, shared_->bytes + position_, n);
            position_ += n;
        }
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
        case STREAM_SEEK_END: base = static_cast<LONGLONG>(shared_->size); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target = 0;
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
        memset(out, 0, sizeof *out);
        out->type = STGTY_STREAM;
        out->cbSize.QuadPart = shared_->size;
        out->grfMode = STGM_READ;
        return S_OK;
    }

    // As a Read of up to cb bytes followed by a Write of what was read: the
    // position moves by what was read, whatever the target takes.
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override
    {
        if (read)
            read->QuadPart = 0;
        if (written)
            written->QuadPart = 0;
        if (!target)
            return STG_E_INVALIDPOINTER;
        const ULONG n = available(cb.QuadPart);
        ULONG taken = 0;
        HRESULT result = S_OK;
        if (n) {
            const BYTE* from = shared_->bytes + position_;
            position_ += n;
            result = target->Write(from, n, &taken);
        }
        if (read)
            read->QuadPart = n;
        if (written)
            written->QuadPart = SUCCEEDED(result) ? taken : 0;
        return result;
    }

    // A new position over the same bytes, starting where this one is.
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        void* place = record_alloc(sizeof(MemoryStream));
        if (!place)
            return E_OUTOFMEMORY;
        InterlockedIncrement(&shared_->refs);
        *out = new (place) MemoryStream(shared_, position_);
        return S_OK;
    }

    // Read-only, and the bytes never change.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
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

private:
    ~MemoryStream() = default;

    // How many of up to wanted bytes lie between the position and the end.
    ULONG available(ULONGLONG wanted) const
    {
        if (position_ >= shared_->size)
            return 0;
        const ULONGLONG left = shared_->size - position_;  // below 2^32: the size is a DWORD
        return static_cast<ULONG>(left < wanted ? left : wanted);
    }

    LONG refs_ = 1;
    SharedBytes* shared_;
    ULONGLONG position_;
};

}  // namespace

IStream* memory_stream_create(HGLOBAL memory, DWORD size)
{
    const BYTE* bytes = memory_lock(memory);
    if (!bytes)
        return nullptr;
    SharedBytes* shared = static_cast<SharedBytes*>(record_alloc(sizeof(SharedBytes)));
    void* place = shared ? record_alloc(sizeof(MemoryStream)) : nullptr;
    if (!place) {
        if (shared)
            record_free(shared);
        memory_unlock(memory);
        return nullptr;
    }
    *shared = SharedBytes{1, memory, bytes, size};
    return new (place) MemoryStream(shared, 0);
}
