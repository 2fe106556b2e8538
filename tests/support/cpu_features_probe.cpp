// Built into both test-only plug-in modules, never the shipped ones.
#include "tests/support/cpu_features_probe.h"

#include "common/cpu_features.h"

extern "C" void HOST_EXPORT_CALL HideCpuFeatures(uint32_t features)
{
    cpu_features_hide(features);
}
