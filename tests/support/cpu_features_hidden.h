// How the tests that compare plain and vector paths run the plain ones:
// while a ForcedPaths of CodePaths::plain lives, the code under test sees a
// processor without vector instructions (common/cpu_features.h).
#pragma once

#include <stdint.h>

#include "common/cpu_features.h"

// Every feature some path is chosen by.
constexpr uint32_t EVERY_CPU_FEATURE = CPU_SSE2 | CPU_SSSE3;

// The best paths this processor runs, or the plain ones every x86 runs.
enum class CodePaths : uint8_t { best, plain };

class ForcedPaths {
public:
    explicit ForcedPaths(CodePaths paths) { cpu_features_hide(paths == CodePaths::plain ? EVERY_CPU_FEATURE : 0); }
    ~ForcedPaths() { cpu_features_hide(0); }
    ForcedPaths(const ForcedPaths&) = delete;
    ForcedPaths& operator=(const ForcedPaths&) = delete;
};
