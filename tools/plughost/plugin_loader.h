// Loads a plug-in module by file name and asks its one export for its
// table, as the host does. Each step returns null, with the reason on
// stderr, when it fails.
#pragma once

#include <windows.h>

#include <stdio.h>

#include "host/input_plugin.h"
#include "host/output_plugin.h"

inline HMODULE load_plugin_module(const char* path)
{
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr)
        fprintf(stderr, "plughost: cannot load %s (error %lu)\n", path, GetLastError());
    return module;
}

inline OUTPUT_PLUGIN_TABLE* output_table_of(HMODULE module)
{
    auto get = reinterpret_cast<GetOutputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetOutputPluginTable")));
    return get ? get() : nullptr;
}

inline INPUT_PLUGIN_TABLE* input_table_of(HMODULE module)
{
    auto get = reinterpret_cast<GetInputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")));
    return get ? get() : nullptr;
}
