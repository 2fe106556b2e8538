// Why the reader refuses a file, for the benches' messages when one does
// not open.
#pragma once

#include <windows.h>

#include <string>

#include "common/status.h"
#include "host/input_plugin.h"

namespace bench {

// Why the reader refuses a file, as "reason: detail": the shipped module
// keeps it to itself, so the file is opened again by the test-only probe
// module built beside the benches (build/win/tests/reader), whose third
// export lends it. Says so when that module is not there.
inline std::string reader_refusal(const std::string& file)
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string probe(self, length < sizeof self ? length : 0);
    for (int up = 0; up < 2 && probe.find_last_of("\\/") != std::string::npos; ++up)
        probe.erase(probe.find_last_of("\\/"));
    probe += "\\tests\\reader\\Kesmond_probe.aui";
    static HMODULE module = LoadLibraryA(probe.c_str());
    auto get_table = module ? reinterpret_cast<GetInputPluginTableFn>(
                                  reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")))
                            : nullptr;
    auto last_status = module ? reinterpret_cast<const ::Status*(WINAPI*)(void)>(
                                    reinterpret_cast<void*>(GetProcAddress(module, "GetReaderLastStatus")))
                              : nullptr;
    if (!get_table || !last_status)
        return "no probe module at " + probe + " to say why";
    INPUT_PLUGIN_TABLE* table = get_table();
    void* ih = table->func_open(file.c_str());
    if (ih) {
        table->func_close(ih);
        return "the probe module opens it";
    }
    const ::Status* status = last_status();
    return std::string(status_text(status->reason)) + ": " + status->detail;
}

}  // namespace bench
