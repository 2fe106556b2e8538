/*
 * Fills the table of platform calls and sends the module's C heap and the export's buffers through
 * it. A wrapped malloc, calloc or realloc calls its slot and passes the result through one counter
 * of refusals, which the export can compare before and after a frame. Export buffers come from the
 * process heap instead, and their callers check for null themselves, as those refusals are not
 * counted.
 */
#include "writer/win32/writer_platform.h"

// The C heap of the whole module, the codec libraries' included, reaches
// the table through the linker's --wrap: calls of malloc land here, and
// __real_malloc is the runtime's own.
extern "C" {
void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);
void* __real_realloc(void* block, size_t bytes);
void __real_free(void* block);

void* __wrap_malloc(size_t bytes);
void* __wrap_calloc(size_t count, size_t bytes);
void* __wrap_realloc(void* block, size_t bytes);
void __wrap_free(void* block);
}

namespace {
uint32_t refused_blocks = 0;

// A null answer to a request for zero bytes is allowed by the C standard and is no refusal, so
// asked is false for it. calloc(0, 8) returning null leaves the count alone; malloc(8) returning
// null adds one.
void* counted(void* block, bool asked)
{
    if (block == nullptr && asked)
        ++refused_blocks;
    return block;
}
}  // namespace

void* __wrap_malloc(size_t bytes) { return counted(writer_platform.malloc(bytes), bytes != 0); }
void* __wrap_calloc(size_t count, size_t bytes)
{
    return counted(writer_platform.calloc(count, bytes), count != 0 && bytes != 0);
}
void* __wrap_realloc(void* block, size_t bytes) { return counted(writer_platform.realloc(block, bytes), bytes != 0); }
void __wrap_free(void* block) { writer_platform.free(block); }

uint32_t c_heap_refusals()
{
    return refused_blocks;
}

// The entries are matched to the slots by position, so their order must follow the struct's. The
// heap slots need the __real_ names: plain malloc here would be redirected to __wrap_malloc, which
// calls this slot again without end.
WriterPlatform writer_platform = {
    ::CreateFileW,                                      // CreateFileW
    ::WriteFile,                                        // WriteFile
    ::CloseHandle,                                      // CloseHandle
    ::MoveFileExW,                                      // MoveFileExW
    ::DeleteFileW,                                      // DeleteFileW
    ::GetCurrentProcessId,                              // GetCurrentProcessId
    ::GetFullPathNameW,                                 // GetFullPathNameW
    ::GetFileAttributesW,                               // GetFileAttributesW
    ::SetFilePointerEx,                                 // SetFilePointerEx
    ::Sleep,                                            // Sleep
    ::HeapAlloc,                                        // HeapAlloc
    ::HeapFree,                                         // HeapFree
    __real_malloc,                                      // malloc
    __real_calloc,                                      // calloc
    __real_realloc,                                     // realloc
    __real_free,                                        // free
};

void* export_buffer_alloc(size_t bytes)
{
    // With flags 0 the block is not zeroed, and a failure comes back as null.
    return writer_platform.HeapAlloc(GetProcessHeap(), 0, bytes);
}

void export_buffer_free(void* block)
{
    // Null is dropped here, so cleanup after a half-finished setup can pass unset pointers.
    if (block != nullptr)
        writer_platform.HeapFree(GetProcessHeap(), 0, block);
}
