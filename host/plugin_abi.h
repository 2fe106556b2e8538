// Calling conventions of the host's plug-in interface (32-bit Windows).
#pragma once

// Table entries and host callbacks.
#define HOST_CALL __cdecl
// The one export of each plug-in module.
#define HOST_EXPORT_CALL __stdcall

// Declares a plug-in's table getter. It is exported undecorated through the
// module's .def file, which also makes it the only export.
#define PLUGIN_TABLE_EXPORT(type, name) extern "C" type* HOST_EXPORT_CALL name(void)
