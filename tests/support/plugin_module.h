// Loads a built plug-in module the way the host does: by file name, then
// its one export. Frees the module when it goes out of scope.
#pragma once

#include <windows.h>

#include <string>

#include "host/input_plugin.h"
#include "host/output_plugin.h"

class PluginModule {
public:
    explicit PluginModule(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
    ~PluginModule() { if (module_) FreeLibrary(module_); }
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    HMODULE handle() const { return module_; }

    OUTPUT_PLUGIN_TABLE* output_table() const
    {
        auto get = reinterpret_cast<GetOutputPluginTableFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "GetOutputPluginTable")));
        return get ? get() : nullptr;
    }

    INPUT_PLUGIN_TABLE* input_table() const
    {
        auto get = reinterpret_cast<GetInputPluginTableFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "GetInputPluginTable")));
        return get ? get() : nullptr;
    }

private:
    HMODULE module_;
};

inline std::string dist_file(const char* name)
{
    return std::string(DIST_DIR) + "/" + name;
}
