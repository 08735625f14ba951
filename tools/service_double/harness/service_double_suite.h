#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tools/service_double/harness/service_double_process.h"

namespace orvanel::testing {

// A test suite that shares one service double: started before the suite's first test,
// stopped after its last, and reset to no faults and no recorded requests before each test.
class ServiceDoubleSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _double = std::make_unique<ServiceDoubleProcess>(); }
    static void TearDownTestSuite() { _double.reset(); }
    void SetUp() override {
        _double->configure({{"faults", nlohmann::ordered_json::object()}});
        _double->clearRequests();
    }

    inline static std::unique_ptr<ServiceDoubleProcess> _double;
};

}  // namespace orvanel::testing
