#include "frame_file.h"

#include "writer_platform.h"

namespace {

bool write_all(HANDLE file, const ByteSpan& span)
{
    const uint8_t* at = span.data;
    size_t left = span.size;
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!writer_platform.WriteFile(file, at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

// Removes a temporary file that did not make it. Where the plain delete is
// refused, a handle that deletes on close still takes it away.
void discard(const WCHAR* temporary)
{
    if (writer_platform.DeleteFileW(temporary))
        return;
    HANDLE file = writer_platform.CreateFileW(temporary, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        writer_platform.CloseHandle(file);
}

}  // namespace

bool frame_file_write(const WCHAR* file, const WCHAR* temporary, const FrameBytes& bytes)
{
    // A temporary file a killed export left behind is simply overwritten.
    HANDLE out = writer_platform.CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    bool whole = true;
    for (int i = 0; i < bytes.count && whole; ++i)
        whole = write_all(out, bytes.part[i]);
    // A close that fails may have lost buffered bytes.
    whole = writer_platform.CloseHandle(out) && whole;
    if (whole && writer_platform.MoveFileExW(temporary, file, MOVEFILE_REPLACE_EXISTING))
        return true;
    discard(temporary);
    return false;
}
