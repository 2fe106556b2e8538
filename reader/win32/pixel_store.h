// The handle's pixels, outside the host's address space: a pagefile-backed
// file mapping of the handle's own, mapped as a view only while it is
// written (during open) or read. Views stay mapped after use, most recently
// used first, while all of them together fit VIEW_BUDGET_BYTES of address
// space; a view that would not fit unmaps the least recently used ones.
// The host thus keeps any number of pictures open for the price of the
// budget, and a picture it reads again soon is one plain copy.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// 192 MiB: two 24-megapixel pictures (91.6 MiB each) or four 12-megapixel
// phone photos (45.8 MiB each) at once, so a transition or a split screen of
// stills reads from mapped views, while the host keeps more than 90 % of a
// 2 GB address space for itself.
constexpr size_t VIEW_BUDGET_BYTES = static_cast<size_t>(192) << 20;

// Views take address space in whole units of the allocation granularity.
constexpr size_t VIEW_GRANULARITY = 64 * 1024;

// A view mapped only for one copy, when the whole picture cannot be mapped
// even with every other view gone, is this large (a multiple of the
// allocation granularity).
constexpr size_t VIEW_CHUNK_BYTES = static_cast<size_t>(16) << 20;

struct PixelStore {
    HANDLE mapping;         // null once released
    uint8_t* view;          // mapped, or null
    uint32_t bytes;
    bool writable;          // the view was mapped for writing
    PixelStore* newer;      // the mapped views, most recently used first
    PixelStore* older;
};

// A pagefile-backed mapping of bytes (> 0) with nothing mapped yet. False
// when it cannot be made.
bool pixel_store_create(PixelStore* store, uint32_t bytes);

// The whole picture mapped for writing, as the most recently used view;
// null when it cannot be mapped even with every other view unmapped.
uint8_t* pixel_store_write_view(PixelStore* store);

// Copies the whole picture to out: one block copy from its view, mapped
// again if it was unmapped; when no view of the whole picture fits the
// address space, through views of VIEW_CHUNK_BYTES. False, with out
// partly written, only when not even a chunk can be mapped.
bool pixel_store_copy_out(PixelStore* store, void* out);

// After a write or read: a view larger than the whole budget is unmapped
// at once; others stay for the next read.
void pixel_store_settle(PixelStore* store);

// Unmaps the view and closes the mapping; a store never made is left as is.
void pixel_store_release(PixelStore* store);
