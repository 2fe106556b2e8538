#include "reader/win32/pixel_store.h"

#include <string.h>

#include "reader/win32/reader_platform.h"

namespace {

// The mapped views of every open handle, newest first. The host makes one
// call at a time, so the list needs no lock.
struct MappedViews {
    PixelStore* newest;
    PixelStore* oldest;
    size_t bytes;
};
MappedViews mapped = {nullptr, nullptr, 0};

size_t view_span(uint32_t bytes)
{
    return (static_cast<size_t>(bytes) + VIEW_GRANULARITY - 1) / VIEW_GRANULARITY * VIEW_GRANULARITY;
}

void unlink_view(PixelStore* store)
{
    if (store->newer)
        store->newer->older = store->older;
    else
        mapped.newest = store->older;
    if (store->older)
        store->older->newer = store->newer;
    else
        mapped.oldest = store->newer;
    store->newer = store->older = nullptr;
    mapped.bytes -= view_span(store->bytes);
}

void link_newest(PixelStore* store)
{
    store->older = mapped.newest;
    store->newer = nullptr;
    if (mapped.newest)
        mapped.newest->newer = store;
    else
        mapped.oldest = store;
    mapped.newest = store;
    mapped.bytes += view_span(store->bytes);
}

void unmap(PixelStore* store)
{
    if (!store->view)
        return;
    unlink_view(store);
    reader_platform.UnmapViewOfFile(store->view);
    store->view = nullptr;
}

// Unmaps the least recently used views other than keep until `more` bytes
// fit the budget beside the rest (or none is left to unmap).
void make_room(const PixelStore* keep, size_t more)
{
    PixelStore* victim = mapped.oldest;
    while (victim && mapped.bytes + more > VIEW_BUDGET_BYTES) {
        PixelStore* next = victim->newer;
        if (victim != keep)
            unmap(victim);
        victim = next;
    }
}

void unmap_all_but(const PixelStore* keep)
{
    for (PixelStore* victim = mapped.oldest; victim;) {
        PixelStore* next = victim->newer;
        if (victim != keep)
            unmap(victim);
        victim = next;
    }
}

// The whole picture mapped, as the newest view. A view for reading is
// remapped for writing; a writable one serves reading as it is.
uint8_t* map_whole(PixelStore* store, bool for_writing)
{
    if (store->view && (store->writable || !for_writing)) {
        unlink_view(store);
        link_newest(store);
        return store->view;
    }
    unmap(store);
    const DWORD access = for_writing ? FILE_MAP_WRITE : FILE_MAP_READ;
    make_room(store, view_span(store->bytes));
    void* view = reader_platform.MapViewOfFile(store->mapping, access, 0, 0, store->bytes);
    if (!view) {
        // The address space may be cut up by the other views: try once more without them.
        unmap_all_but(store);
        view = reader_platform.MapViewOfFile(store->mapping, access, 0, 0, store->bytes);
    }
    if (!view)
        return nullptr;
    store->view = static_cast<uint8_t*>(view);
    store->writable = for_writing;
    link_newest(store);
    return store->view;
}

bool copy_in_chunks(PixelStore* store, uint8_t* out)
{
    for (uint32_t offset = 0; offset < store->bytes;) {
        const uint32_t left = store->bytes - offset;
        const uint32_t n = left < VIEW_CHUNK_BYTES ? left : static_cast<uint32_t>(VIEW_CHUNK_BYTES);
        const void* chunk = reader_platform.MapViewOfFile(store->mapping, FILE_MAP_READ, 0, offset, n);
        if (!chunk)
            return false;
        memcpy(out + offset, chunk, n);
        reader_platform.UnmapViewOfFile(chunk);
        offset += n;
    }
    return true;
}

}  // namespace

static_assert(VIEW_CHUNK_BYTES % VIEW_GRANULARITY == 0, "chunk views start on the allocation granularity");

bool pixel_store_create(PixelStore* store, uint32_t bytes)
{
    *store = PixelStore{};
    if (bytes == 0)
        return false;
    store->mapping = reader_platform.CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes,
                                                         nullptr);
    if (!store->mapping)
        return false;
    store->bytes = bytes;
    return true;
}

uint8_t* pixel_store_write_view(PixelStore* store)
{
    return map_whole(store, true);
}

bool pixel_store_copy_out(PixelStore* store, void* out)
{
    const uint8_t* view = map_whole(store, false);
    if (!view)
        return copy_in_chunks(store, static_cast<uint8_t*>(out));
    memcpy(out, view, store->bytes);
    pixel_store_settle(store);
    return true;
}

void pixel_store_settle(PixelStore* store)
{
    if (view_span(store->bytes) > VIEW_BUDGET_BYTES)
        unmap(store);
}

void pixel_store_release(PixelStore* store)
{
    if (!store->mapping)
        return;
    unmap(store);
    reader_platform.CloseHandle(store->mapping);
    store->mapping = nullptr;
}
