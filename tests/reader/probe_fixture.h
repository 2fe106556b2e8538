// A test suite over the test-only reader module: loaded once with the
// counting hooks over its call table, its input table at hand, every
// tally reset before each test.
#pragma once

#include <gtest/gtest.h>

#include "host/input_plugin.h"
#include "probe_hooks.h"

class ProbeReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module = probe_hooks::load_probe(PROBE_MODULE);
        ASSERT_NE(module, nullptr);
        ASSERT_NE(probe_hooks::platform, nullptr);
        ASSERT_NE(probe_hooks::hide_cpu_features, nullptr);
        auto get_table = reinterpret_cast<GetInputPluginTableFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")));
        ASSERT_NE(get_table, nullptr);
        table = get_table();
    }

    void SetUp() override
    {
        ASSERT_NE(table, nullptr);
        probe_hooks::reset_live();
        probe_hooks::reset_counts();
    }

    static inline HMODULE module = nullptr;
    static inline INPUT_PLUGIN_TABLE* table = nullptr;
};
