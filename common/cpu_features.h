// The one check of what the processor runs, for both plug-ins: every
// choice between a plain and a vector path asks cpu_features().
#pragma once

#include <stdint.h>

// Bits of cpu_features().
constexpr uint32_t CPU_SSE2 = 1u << 0;
constexpr uint32_t CPU_SSSE3 = 1u << 1;

// The features the code may use: what the processor runs (asked of cpuid
// once; it traps to the hypervisor in a virtual machine), less those
// hidden below.
uint32_t cpu_features();

// Whether every feature in wanted may be used.
inline bool cpu_has(uint32_t wanted)
{
    return (cpu_features() & wanted) == wanted;
}

// Hides features from every later cpu_features() call, as on a processor
// without them (0 hides none, as the shipped modules always run). Tests
// force the plain paths with it; the test-only builds of the plug-ins
// export it.
void cpu_features_hide(uint32_t features);
