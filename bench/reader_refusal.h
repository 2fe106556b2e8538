// Why the reader refuses a file, for the benches' messages when one does
// not open.
#pragma once

#include <windows.h>

#include <string>

#include "common/status.h"
#include "host/input_plugin.h"
#include "probe_module.h"

namespace bench {

// Why the reader refuses a file, as "reason: detail": the shipped module
// keeps it to itself, so the file is opened again by the test-only probe
// module built beside the benches (build/win/tests/reader), whose third
// export lends it. Says so when that module is not there.
inline std::string reader_refusal(const std::string& file)
{
    static std::string probe;
    static HMODULE module = probe_module("tests\\reader\\Kesmond_probe.aui", &probe);
    auto get_table = probe_export<GetInputPluginTableFn>(module, "GetInputPluginTable");
    auto last_status = probe_export<const ::Status*(WINAPI*)(void)>(module, "GetReaderLastStatus");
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
