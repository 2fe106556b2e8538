#include "reader/decode/block_ledger.h"
#include "reader/win32/block_ledger.h"

#include <stdint.h>
#include <string.h>

#include "reader/win32/reader_platform.h"

namespace {

// An open-addressing set of block addresses, linear probing, emptied slots
// closed up by moving later entries back (no tombstones). Its own memory
// comes from the table's malloc, past the --wrap, so it is never listed.
struct Ledger {
    void** slots;
    size_t capacity;    // a power of two, or 0
    size_t count;
    bool listening;
};
Ledger ledger;

size_t home(void* block, size_t capacity)
{
    return (static_cast<size_t>(reinterpret_cast<uintptr_t>(block) >> 3) * 2654435761u) & (capacity - 1);
}

void insert(void** slots, size_t capacity, void* block)
{
    size_t at = home(block, capacity);
    while (slots[at])
        at = (at + 1) & (capacity - 1);
    slots[at] = block;
}

bool grow()
{
    const size_t capacity = ledger.capacity ? ledger.capacity * 2 : 1024;
    void** slots = static_cast<void**>(reader_platform.calloc(capacity, sizeof(void*)));
    if (!slots)
        return false;
    for (size_t i = 0; i < ledger.capacity; ++i)
        if (ledger.slots[i])
            insert(slots, capacity, ledger.slots[i]);
    reader_platform.free(ledger.slots);
    ledger.slots = slots;
    ledger.capacity = capacity;
    return true;
}

}  // namespace

void block_ledger_listen(bool on)
{
    ledger.listening = on;
}

size_t block_ledger_free_all()
{
    const size_t freed = ledger.count;
    for (size_t i = 0; i < ledger.capacity; ++i)
        if (ledger.slots[i])
            reader_platform.free(ledger.slots[i]);
    reader_platform.free(ledger.slots);
    ledger = Ledger{};
    return freed;
}

bool block_ledger_reserve()
{
    // At most half full, so every probe ends at an empty slot soon.
    return !ledger.listening || (ledger.count + 1) * 2 <= ledger.capacity || grow();
}

void block_ledger_allocated(void* block)
{
    if (!ledger.listening || !block)
        return;
    insert(ledger.slots, ledger.capacity, block);
    ++ledger.count;
}

bool block_ledger_released(void* block)
{
    if (ledger.count == 0 || !block)
        return false;
    const size_t mask = ledger.capacity - 1;
    size_t at = home(block, ledger.capacity);
    while (ledger.slots[at] != block) {
        if (!ledger.slots[at])
            return false;
        at = (at + 1) & mask;
    }
    // Close the gap: move back every later entry of the run that may not
    // stay behind it.
    size_t gap = at;
    for (size_t next = (gap + 1) & mask; ledger.slots[next]; next = (next + 1) & mask) {
        const size_t wanted = home(ledger.slots[next], ledger.capacity);
        // The entry may move into the gap unless its home lies in (gap, next].
        const bool stays = gap <= next ? (wanted > gap && wanted <= next) : (wanted > gap || wanted <= next);
        if (!stays) {
            ledger.slots[gap] = ledger.slots[next];
            gap = next;
        }
    }
    ledger.slots[gap] = nullptr;
    --ledger.count;
    return true;
}

void block_ledger_moved(void* block, void* moved)
{
    // Taking the old address off leaves room for the new one.
    if (block_ledger_released(block) || ledger.listening) {
        insert(ledger.slots, ledger.capacity, moved);
        ++ledger.count;
    }
}
