#include "writer/win32/frame_file.h"

#include "writer/naming/frame_name.h"
#include "writer/win32/writer_platform.h"

static_assert(sizeof(WCHAR) == sizeof(char16_t), "file names are UTF-16");

namespace {

constexpr DWORD FILE_CALL_RETRIES = 10;
constexpr DWORD RETRY_PAUSE_STEP_MS = 25;
// Names found taken before the frame fails: only files left by killed
// exports of a process with the same id, or a user's, stand in the way.
constexpr uint32_t TEMPORARY_NAME_TRIES = 32;
// A full path in the "\\?\" form: the frame's name (at most 259
// characters, resolved against a current folder of as many), the prefix
// and the temporary file name, in UTF-16 units.
constexpr size_t TEMPORARY_NAME_UNITS = 4 * NAME_BUFFER_UNITS;

// A file call failed: which, and the code it left.
void file_call_failed(Status* status, const char* call)
{
    status_set(status, REASON_FILE, "%s: error %lu", call, static_cast<unsigned long>(GetLastError()));
}

// Whether a failed call met someone holding the file for a moment rather
// than a refusal that will not pass. target is the name the call would
// change, or null when a handle of our own is the target.
bool failure_is_transient(DWORD error, const WCHAR* target)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    if (error != ERROR_ACCESS_DENIED)
        return false;
    if (target == nullptr)
        return true;
    // Access denied lasts for a read-only file or a folder under the name;
    // a file being deleted, or held by a scanner, soon lets go.
    const DWORD attributes = writer_platform.GetFileAttributesW(target);
    return attributes == INVALID_FILE_ATTRIBUTES ||
           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

// The one place file calls are tried again: call() until it succeeds, the
// failure is not transient or the retries are spent. The last call's error
// stays for the caller.
template <typename Call>
bool with_retries(const WCHAR* target, Call call)
{
    for (DWORD retry = 1;; ++retry) {
        if (call())
            return true;
        const DWORD error = GetLastError();
        const bool again = retry <= FILE_CALL_RETRIES && failure_is_transient(error, target);
        SetLastError(error);
        if (!again)
            return false;
        writer_platform.Sleep(RETRY_PAUSE_STEP_MS * retry);
    }
}

bool seek_to(HANDLE file, uint64_t position)
{
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(position);
    return writer_platform.SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
}

// Writes span at *position of our own file. A write that failed may have
// put some bytes down and moved the file position by any amount, so a retry
// first seeks back to where the written bytes are known to end and writes
// from there again.
bool write_all(HANDLE file, const ByteSpan& span, uint64_t* position)
{
    const uint8_t* at = span.data;
    size_t left = span.size;
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        bool failed_before = false;
        const bool wrote = with_retries(nullptr, [&] {
            if (failed_before && !seek_to(file, *position))
                return false;
            written = 0;
            const BOOL done = writer_platform.WriteFile(file, at, chunk, &written, nullptr);
            if (done && written > 0)
                return true;
            if (done)
                SetLastError(ERROR_WRITE_FAULT);    // nothing written, nothing said
            failed_before = true;
            return false;
        });
        if (!wrote)
            return false;
        at += written;
        left -= written;
        *position += written;
    }
    return true;
}

// The name of the attempt's temporary file beside file. Where it would not
// fit the 260 characters the plain calls take, the full path in the "\\?\"
// form is used, which fits wherever the frame's own name does.
bool name_temporary(const WCHAR* file, const TemporaryNaming& naming, WCHAR* temporary)
{
    const char16_t* frame = reinterpret_cast<const char16_t*>(file);
    char16_t* out = reinterpret_cast<char16_t*>(temporary);
    if (temporary_frame_name(frame, naming.process_id, naming.attempt, out, NAME_BUFFER_UNITS))
        return true;
    WCHAR full[TEMPORARY_NAME_UNITS];
    WCHAR long_form[TEMPORARY_NAME_UNITS];
    const DWORD length = writer_platform.GetFullPathNameW(file, TEMPORARY_NAME_UNITS, full, nullptr);
    return length > 0 && length < TEMPORARY_NAME_UNITS &&
           long_path_form(reinterpret_cast<const char16_t*>(full), reinterpret_cast<char16_t*>(long_form),
                          TEMPORARY_NAME_UNITS) &&
           temporary_frame_name(reinterpret_cast<const char16_t*>(long_form), naming.process_id,
                                naming.attempt, out, TEMPORARY_NAME_UNITS);
}

// Makes a temporary file of our own for file, under the first attempt's
// name where nothing stands; temporary receives the name.
HANDLE create_temporary(const WCHAR* file, TemporaryNaming* naming, WCHAR* temporary, Status* status)
{
    for (uint32_t tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries, ++naming->attempt) {
        if (!name_temporary(file, *naming, temporary)) {
            file_call_failed(status, "GetFullPathNameW (no temporary name fits)");
            return INVALID_HANDLE_VALUE;
        }
        HANDLE out = INVALID_HANDLE_VALUE;
        if (with_retries(temporary, [&] {
                out = writer_platform.CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
                return out != INVALID_HANDLE_VALUE;
            }))
            return out;
        // A name something else stands under is not ours: try the next.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            writer_platform.GetFileAttributesW(temporary) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(error);
            file_call_failed(status, "CreateFileW");
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(error);
    }
    file_call_failed(status, "CreateFileW (every temporary name taken)");
    return INVALID_HANDLE_VALUE;
}

// Removes our temporary file of a frame that did not make it. Where the
// plain delete is refused, a handle that deletes on close still takes it
// away.
void discard(const WCHAR* temporary)
{
    if (with_retries(temporary, [&] { return writer_platform.DeleteFileW(temporary) != FALSE; }))
        return;
    HANDLE file = writer_platform.CreateFileW(temporary, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        writer_platform.CloseHandle(file);
}

// A producer's piece at the end of our own file.
struct OpenFrameFile {
    HANDLE handle;
    uint64_t position;
    Status* status;
};

bool write_piece(void* file, const uint8_t* data, size_t size)
{
    OpenFrameFile* open = static_cast<OpenFrameFile*>(file);
    if (write_all(open->handle, ByteSpan{data, size}, &open->position))
        return true;
    file_call_failed(open->status, "WriteFile");
    return false;
}

}  // namespace

TemporaryNaming temporary_naming_for_export()
{
    return TemporaryNaming{writer_platform.GetCurrentProcessId(), 0};
}

bool frame_file_write(const WCHAR* file, const FrameBytes& bytes, TemporaryNaming* naming, Status* status)
{
    WCHAR temporary[TEMPORARY_NAME_UNITS];
    HANDLE out = create_temporary(file, naming, temporary, status);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    // From here the file under temporary is ours, made in this export: the
    // only file a failure removes.
    bool whole = true;
    OpenFrameFile open = {out, 0, status};
    for (int i = 0; i < bytes.count && whole; ++i)
        whole = write_piece(&open, bytes.part[i].data, bytes.part[i].size);
    if (bytes.count == 0) {
        Status produced = {};
        open.status = &produced;
        whole = bytes.producer.produce(bytes.producer.context, write_piece, &open);
        if (!whole && !status_failed(&produced))
            status_set(&produced, REASON_LIBRARY, "the frame's producer stopped");
        if (!whole && status)
            *status = produced;
    }
    // A close that fails may have lost buffered bytes.
    if (!writer_platform.CloseHandle(out) && whole) {
        file_call_failed(status, "CloseHandle");
        whole = false;
    }
    if (whole && with_retries(file, [&] {
            return writer_platform.MoveFileExW(temporary, file, MOVEFILE_REPLACE_EXISTING) != FALSE;
        }))
        return true;
    if (whole)
        file_call_failed(status, "MoveFileExW");
    discard(temporary);
    return false;
}
