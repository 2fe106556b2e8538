// Why the writer stopped an export, for the benches' messages when one
// fails.
#pragma once

#include <windows.h>

#include <string>

#include "common/status.h"
#include "host/output_plugin.h"
#include "probe_module.h"

namespace bench {

// Why the writer stops the export info describes, as "reason: detail": the
// shipped module keeps it to itself, so the export is run again by the
// test-only probe module built beside the benches (build/win/tests/writer),
// which lends the last export's status. Says so when that module is not
// there.
inline std::string writer_refusal(const OUTPUT_INFO& info)
{
    static std::string probe;
    static HMODULE module = probe_module("tests\\writer\\Vantrel_probe.auo", &probe);
    auto get_table = probe_export<GetOutputPluginTableFn>(module, "GetOutputPluginTable");
    auto last_status = probe_export<const ::Status*(WINAPI*)(void)>(module, "GetWriterLastStatus");
    if (!get_table || !last_status)
        return "no probe module at " + probe + " to say why";
    OUTPUT_INFO again = info;
    if (get_table()->func_output(&again) == 1)
        return "the probe module writes it";
    const ::Status* status = last_status();
    return std::string(status_text(status->reason)) + ": " + status->detail;
}

}  // namespace bench
