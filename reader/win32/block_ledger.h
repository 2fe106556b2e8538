// The plug-in's side of block_ledger.h, for the --wrap heap of
// reader_platform.cpp: what each C heap call tells the list.
#pragma once

#include <stddef.h>

// Makes room for one more listed block while listing is on; false when
// that room cannot be had (the allocation is then failed).
bool block_ledger_reserve();
// A block just allocated (or moved to by realloc): listed while listing is on.
void block_ledger_allocated(void* block);
// A block realloc moved (or kept): listed where it was listed before, or
// where listing is on.
void block_ledger_moved(void* block, void* moved);
// A block about to be freed or moved by realloc: off the list. True when
// it was listed.
bool block_ledger_released(void* block);
