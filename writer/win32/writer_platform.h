// The export's platform calls go through this one table, so the loop reads
// like the algorithm and a test-only build can swap a slot to record calls
// or make one fail (keep the old pointer, count invocations, fail the Nth).
// The shipped module never changes it.
//
// Through the table: every file call, every block of memory the writer or
// libdeflate takes for an export, and the C heap of the whole module, the
// codec libraries' included (the module is linked with --wrap for malloc,
// calloc, realloc and free): libjpeg-turbo's, libtiff's, giflib's and
// libwebp's memory, made and freed inside every frame's encode, and the
// encoders' handles. Not through it, on purpose:
// - The naming's text calls (IsDBCSLeadByte, MultiByteToWideChar,
//   CharLowerBuffW, wsprintfA): pure conversions in the ANSI code page, run
//   for real under two code pages by the naming tests.
// - The settings dialog's USER and common-control calls: the dialog tests
//   drive the real dialog.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/export_memory.h"

// One slot per platform call, each with the platform's own signature and
// calling convention, so a replacement can forward to the saved original.
// Every heap block and file handle the writer owns is made and released
// through these slots, which lets a test count what is live.
struct WriterPlatform {
    // KERNEL32: frame files
    HANDLE (WINAPI* CreateFileW)(LPCWSTR file, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE template_file);
    BOOL (WINAPI* WriteFile)(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL (WINAPI* CloseHandle)(HANDLE object);
    BOOL (WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
    BOOL (WINAPI* DeleteFileW)(LPCWSTR file);
    // KERNEL32: temporary names and calls tried again (frame_file.cpp)
    DWORD (WINAPI* GetCurrentProcessId)(void);
    DWORD (WINAPI* GetFullPathNameW)(LPCWSTR file, DWORD size, LPWSTR full, LPWSTR* name_part);
    DWORD (WINAPI* GetFileAttributesW)(LPCWSTR file);
    BOOL (WINAPI* SetFilePointerEx)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
    VOID (WINAPI* Sleep)(DWORD milliseconds);
    // KERNEL32: the export's buffers
    LPVOID (WINAPI* HeapAlloc)(HANDLE heap, DWORD flags, SIZE_T bytes);
    BOOL (WINAPI* HeapFree)(HANDLE heap, DWORD flags, LPVOID block);
    // The C runtime's heap, which the codec libraries and the encoders' handles use
    void* (__cdecl* malloc)(size_t bytes);
    void* (__cdecl* calloc)(size_t count, size_t bytes);
    void* (__cdecl* realloc)(void* block, size_t bytes);
    void (__cdecl* free)(void* block);
};

// Starts as the real calls. Only tests ever write to it.
extern WriterPlatform writer_platform;

// export_buffer_alloc and export_buffer_free take the process heap
// through the table.

// How many C heap requests have been refused since the module loaded. A
// library may carry on past a refused block and hand back a damaged file
// as a success (libwebp 1.2.4's lossless encoder does), so the export
// fails every frame during which one was refused.
uint32_t c_heap_refusals();
