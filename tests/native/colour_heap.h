// The colour code's heap for native tests: malloc, with every live block
// counted and any one allocation made to fail.
#pragma once

#include <stddef.h>

struct ColourHeapCounts {
    size_t allocations;   // since the last reset
    size_t live;          // blocks not yet freed
};

// Clears the counts; the Nth allocation from now on fails (0: none does).
void colour_heap_reset(size_t fail_at = 0);
ColourHeapCounts colour_heap_counts();
