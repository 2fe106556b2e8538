// Reads the PE headers of a built module: its export names and the DLLs it
// imports. Works on the mapped image of a module loaded in this process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Walks the headers of a module already mapped into this process, so a relative address becomes a
// pointer by adding it to the module handle, with no lookup of file offsets. Both readers copy
// names out of the image, so their results outlive the module. Import names are lowercased on the
// way, the form is_system_dll needs for its exact comparisons.
inline std::vector<std::string> module_export_names(HMODULE module)
{
    std::vector<std::string> names;
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The 32-bit header layout fits 32-bit modules only; the 64-bit optional header has its data
    // directories at another offset.
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0)
        return names;
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // Counts named exports only, so a function exported by ordinal alone does not appear.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + name_rvas[i]));
    return names;
}

inline std::vector<std::string> module_imported_dlls(HMODULE module)
{
    std::vector<std::string> dlls;
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return dlls;
    // The import table carries no count; a descriptor with a zero Name ends it.
    for (auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        std::string name(reinterpret_cast<const char*>(base + desc->Name));
        for (char& c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        dlls.push_back(name);
    }
    return dlls;
}

// DLLs that ship with every Windows install the host runs on.
inline bool is_system_dll(const std::string& lower_name)
{
    static const char* const system_dlls[] = {
        "kernel32.dll", "user32.dll", "gdi32.dll", "gdiplus.dll", "msvcrt.dll",
        "ole32.dll", "comctl32.dll", "advapi32.dll", "shell32.dll", "oleaut32.dll",
    };
    for (const char* dll : system_dlls)
        if (lower_name == dll)
            return true;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return lower_name.rfind("api-ms-win-", 0) == 0;
}
