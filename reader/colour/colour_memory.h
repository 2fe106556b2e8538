// Heap memory for the colour code: profiles it assembles, zlib's inflate
// state and everything Little CMS allocates. Provided by the module that
// links the colour code: the plug-in takes it through its platform table,
// native tests and fuzz targets bring their own.
#pragma once

#include <stddef.h>

// At least 8-byte aligned; null on failure.
void* colour_alloc(size_t bytes);
// Does nothing for null.
void colour_free(void* block);
