// The process's address space as a walk of VirtualQuery sees it: what is
// committed (all of it, private memory, views of mappings) and the largest
// free block. Wine reports no private usage, so the walk is the measure.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

struct AddressSpace {
    size_t committed = 0;
    size_t private_bytes = 0;   // committed private memory: heaps, stacks
    size_t mapped = 0;          // committed views of mappings
    size_t largest_free = 0;
};

inline AddressSpace address_space()
{
    AddressSpace a;
    MEMORY_BASIC_INFORMATION m;
    for (uintptr_t at = 0x10000; VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m;) {
        if (m.State == MEM_COMMIT) {
            a.committed += m.RegionSize;
            if (m.Type == MEM_PRIVATE)
                a.private_bytes += m.RegionSize;
            if (m.Type == MEM_MAPPED)
                a.mapped += m.RegionSize;
        }
        if (m.State == MEM_FREE && m.RegionSize > a.largest_free)
            a.largest_free = m.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return a;
}
