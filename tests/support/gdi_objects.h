// Counts live GDI objects. Wine has no GetGuiResources, so count the handle
// values that still name an object; only differences between two counts
// mean anything.
#pragma once

#include <windows.h>

#include <stdint.h>

inline int live_gdi_objects()
{
    int count = 0;
    for (uintptr_t i = 1; i <= 0xFFFF; ++i)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0)
            ++count;
    return count;
}
