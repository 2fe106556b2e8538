// Test-only addition to the reader's objects: the second and third exports of
// Kesmond_probe.aui, which let a test reach the platform call table and
// swap its slots, and read why the last open failed. Never part of the
// shipped module.
#include "reader/module/image_handle.h"
#include "reader/win32/reader_platform.h"

extern "C" ReaderPlatform* __stdcall GetReaderPlatform(void)
{
    return &reader_platform;
}

// Why the probe module's last open failed.
extern "C" const Status* __stdcall GetReaderLastStatus(void)
{
    return &image_handle_last_status;
}
