// The export both test-only plug-in modules (Kesmond_probe.aui,
// Vantrel_probe.auo) add for tests that drive the module's plain paths:
// HideCpuFeatures(features) is cpu_features_hide inside the module
// (common/cpu_features.h); 0 shows every feature again.
#pragma once

#include <stdint.h>

#include "host/plugin_abi.h"

typedef void (HOST_EXPORT_CALL* HideCpuFeaturesFn)(uint32_t features);
