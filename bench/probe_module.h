// The test-only build of a plug-in, found beside the benches, for the
// reason the shipped module keeps to itself.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// The probe module at relative (under the build folder, e.g.
// "tests\\reader\\Kesmond_probe.aui"), loaded once; null with *path
// naming where it was looked for when it is not there.
inline HMODULE probe_module(const char* relative, std::string* path)
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string probe(self, length < sizeof self ? length : 0);
    for (int up = 0; up < 2 && probe.find_last_of("\\/") != std::string::npos; ++up)
        probe.erase(probe.find_last_of("\\/"));
    *path = probe + "\\" + relative;
    return LoadLibraryA(path->c_str());
}

// A probe module's export, by name.
template <typename Function>
Function probe_export(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace bench
