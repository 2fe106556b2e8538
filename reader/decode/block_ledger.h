// Lists the C heap blocks a codec library allocates while listing is on,
// so that what it leaks when a decode fails half-way can be freed once its
// work is over. Blocks freed or moved by realloc at any time leave the
// list. Provided by the module that links the decoders: the plug-in's
// --wrap heap (win32/block_ledger.cpp); native builds, whose C heap cannot
// be followed, bring one that lists nothing.
#pragma once

#include <stddef.h>

// Lists (true) or stops listing (false) the blocks allocated from now on.
void block_ledger_listen(bool on);

// Frees every listed block still live, empties the list and stops listing.
// Returns how many there were.
size_t block_ledger_free_all();
