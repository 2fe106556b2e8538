#include "colour_heap.h"

#include <stdlib.h>

#include "reader/colour/colour_memory.h"
#include "reader/colour/lcms_heap.h"

namespace {

ColourHeapCounts counts;
size_t fail_at_allocation;

// The tests use Little CMS directly too (references, made profiles): its
// heap is this one from the start.
const bool prepared = (lcms_prepare(), true);

}  // namespace

void colour_heap_reset(size_t fail_at)
{
    counts = ColourHeapCounts{};
    fail_at_allocation = fail_at;
}

ColourHeapCounts colour_heap_counts()
{
    return counts;
}

void* colour_alloc(size_t bytes)
{
    if (++counts.allocations == fail_at_allocation)
        return nullptr;
    void* block = malloc(bytes ? bytes : 1);
    if (block)
        ++counts.live;
    return block;
}

void colour_free(void* block)
{
    if (!block)
        return;
    --counts.live;
    free(block);
}
