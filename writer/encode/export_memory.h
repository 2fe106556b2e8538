// Heap memory for one export's buffers and for libdeflate, with the
// signatures of malloc and free so libraries can take them too. Provided by
// the platform seam (writer/win32/writer_platform.cpp), through its table.
#pragma once

#include <stddef.h>

// Null on failure.
void* export_buffer_alloc(size_t bytes);
// Does nothing for null.
void export_buffer_free(void* block);
