// Test-only addition to the reader's objects: the second export of
// Kesmond_probe.aui, which lets a test reach the platform call table and
// swap its slots. Never part of the shipped module.
#include "reader/win32/reader_platform.h"

extern "C" ReaderPlatform* __stdcall GetReaderPlatform(void)
{
    return &reader_platform;
}
