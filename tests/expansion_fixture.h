// The common frame of the expansion tests: the rules installed with the expansion operations,
// empty pools, generation state and existence hooks, and an empty problem.
#pragma once

#include <gtest/gtest.h>

#include "frame/process_state.h"
#include "problem/problem.h"
#include "rules/expand.h"
#include "rules/gen_context.h"
#include "search/children.h"
#include "rules_fixture.h"
#include "search/pools.h"

namespace tavon::test {

class ExpansionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        connectLayers();
        installRules();
        registerExpandOperations();
        installOperations();
        pools.reset();
        genState.reset();
        existenceHooks.reset();
        problem.reset();
    }
    void TearDown() override {
        pools.reset();
        catalogueState.reset();
        moveTables.reset();
        problem.reset();
    }
};

}  // namespace tavon::test
