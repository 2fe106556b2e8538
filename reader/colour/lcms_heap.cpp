#include "reader/colour/lcms_heap.h"

#include <lcms2.h>
#include <lcms2_plugin.h>
#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include "reader/colour/colour_memory.h"

namespace {

// What one profile may make Little CMS hold: its largest tables grow to
// twice their stored size (8-bit tables are kept at 16 bits), so a profile
// of ICC_PROFILE_MAX_BYTES needs a fraction of this. A profile that asks
// more (a table whose declared size its bytes do not hold) is cut short
// before the allocation, not after a read of bytes that are not there.
constexpr size_t BLOCK_MAX = 32u << 20;
constexpr size_t LIVE_MAX = 64u << 20;

struct Heap;

// In front of every block: its size and, while the run that made it goes
// on, its place in that run's list.
struct Block {
    Block* prev;
    Block* next;
    Heap* owner;    // null once handed over
    size_t size;
};
// 16 bytes keep the block's own 8-byte alignment on either word size.
constexpr size_t BLOCK_PREFIX = (sizeof(Block) + 15) / 16 * 16;

struct Heap {
    Block list;     // the ring of this run's blocks
    size_t live;
    bool failed;
    jmp_buf escape;
    Status* status;
};

// The run in progress. Little CMS names no context while it allocates for
// the global one, so the heap is found here; the reader is called one call
// at a time.
Heap* running;

// The first reason of a run is the one that explains it.
void note(Heap* heap, Reason reason, const char* text)
{
    if (heap && !status_failed(heap->status))
        status_set(heap->status, reason, "%s", text);
}

Block* block_of(void* pointer)
{
    return reinterpret_cast<Block*>(static_cast<uint8_t*>(pointer) - BLOCK_PREFIX);
}

void unlink(Block* block)
{
    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->owner->live -= block->size;
    block->owner = nullptr;
}

void* lcms_malloc(cmsContext, cmsUInt32Number size)
{
    Heap* heap = running;
    if (heap && (size > BLOCK_MAX || size > LIVE_MAX - heap->live)) {
        note(heap, REASON_TOO_LARGE, "the profile asks for more memory than a profile may");
        longjmp(heap->escape, 1);
    }
    if (size > BLOCK_MAX)
        return nullptr;
    Block* block = static_cast<Block*>(colour_alloc(BLOCK_PREFIX + size));
    if (!block) {
        if (heap) {
            heap->failed = true;
            note(heap, REASON_NO_MEMORY, "no memory for Little CMS");
            longjmp(heap->escape, 1);
        }
        return nullptr;
    }
    block->size = size;
    block->owner = heap;
    if (heap) {
        block->prev = heap->list.prev;
        block->next = &heap->list;
        heap->list.prev->next = block;
        heap->list.prev = block;
        heap->live += size;
    }
    return reinterpret_cast<uint8_t*>(block) + BLOCK_PREFIX;
}

void lcms_free(cmsContext, void* pointer)
{
    if (!pointer)
        return;
    Block* block = block_of(pointer);
    if (block->owner)
        unlink(block);
    colour_free(block);
}

void* lcms_realloc(cmsContext context, void* pointer, cmsUInt32Number size)
{
    void* grown = lcms_malloc(context, size);
    if (!grown || !pointer)
        return grown;
    const size_t old = block_of(pointer)->size;
    memcpy(grown, pointer, old < size ? old : size);
    lcms_free(context, pointer);
    return grown;
}

void lcms_error(cmsContext, cmsUInt32Number, const char* text)
{
    note(running, REASON_LIBRARY, text);
}

// The reader takes no lock: one call at a time, and a transform lives
// within one call. (Little CMS's own mutexes would also use a failed
// allocation.)
int no_mutex;

void* mutex_create(cmsContext)
{
    return &no_mutex;
}

void mutex_destroy(cmsContext, void*) {}

cmsBool mutex_lock(cmsContext, void*)
{
    return TRUE;
}

void mutex_unlock(cmsContext, void*) {}

// Kept apart from lcms_run, whose locals change after the setjmp.
__attribute__((noinline)) bool run_guarded(Heap* heap, void (*work)(void*), void* argument)
{
    if (setjmp(heap->escape))
        return false;
    work(argument);
    return true;
}

}  // namespace

void lcms_prepare()
{
    static cmsPluginMutex mutex = {
        {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMutexSig, nullptr},   // base
        mutex_create,                                                       // CreateMutexPtr
        mutex_destroy,                                                      // DestroyMutexPtr
        mutex_lock,                                                         // LockMutexPtr
        mutex_unlock,                                                       // UnlockMutexPtr
    };
    static cmsPluginMemHandler memory = {
        {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, &mutex.base},   // base
        lcms_malloc,                                                                 // MallocPtr
        lcms_free,                                                                   // FreePtr
        lcms_realloc,                                                                // ReallocPtr
        nullptr,                                                                     // MallocZeroPtr
        nullptr,                                                                     // CallocPtr
        nullptr,                                                                     // DupPtr
    };
    // Registering a heap and locks for the global context copies pointers
    // only: nothing is allocated, and doing it again changes nothing.
    cmsPlugin(&memory);
    cmsSetLogErrorHandler(lcms_error);
}

bool lcms_run(void (*work)(void* argument), void* argument, Status* status)
{
    lcms_prepare();
    Heap heap;
    heap.list.prev = heap.list.next = &heap.list;
    heap.live = 0;
    heap.failed = false;
    heap.status = status;
    running = &heap;
    const bool finished = run_guarded(&heap, work, argument);
    running = nullptr;
    if (finished) {
        // What work kept is Little CMS's to free from now on.
        while (heap.list.next != &heap.list)
            unlink(heap.list.next);
        return true;
    }
    // Cut short: everything the library made in this run goes, unread.
    while (heap.list.next != &heap.list) {
        Block* block = heap.list.next;
        unlink(block);
        colour_free(block);
    }
    // The cut's own reason, whatever Little CMS said before it.
    if (status)
        status->reason = heap.failed ? REASON_NO_MEMORY : REASON_TOO_LARGE;
    return false;
}
