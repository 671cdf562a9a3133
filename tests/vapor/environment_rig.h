#pragma once
// The runtime environment on headless modules (environment_modules.h), for
// tests that run pages in their own process, in a scratch directory of the
// test's own.

#include "environment_modules.h"
#include "support/scratch.h"

namespace vapor_test {

class EnvironmentRig : public testing_support::ScratchTest, public EnvironmentModules {
protected:
    void TearDown() override {
        tearDownEnvironment();
        ScratchTest::TearDown();
    }
};

} // namespace vapor_test
