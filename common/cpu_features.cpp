#include "common/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Plain variables, not a function's static, whose guard would take a lock;
// every caller would find the same.
bool asked = false;
uint32_t present = 0;
uint32_t hidden = 0;

uint32_t ask_processor()
{
    uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & bit_SSE2)
            features |= CPU_SSE2;
        if (c & bit_SSSE3)
            features |= CPU_SSSE3;
    }
#endif
    return features;
}

}  // namespace

uint32_t cpu_features()
{
    if (!asked) {
        present = ask_processor();
        asked = true;
    }
    return present & ~hidden;
}

void cpu_features_hide(uint32_t features)
{
    hidden = features;
}
