// A test suite sharing one booted box (BoxBench) among its tests: booted once per suite in a
// private network namespace, each test failed with the reason when it is not there, the
// launcher's log shown after a failed test. Suite is the derived class, so every suite has a
// box of its own:  class BoxE2E : public cloud_test::BoxSuite<BoxE2E> {};
#pragma once

#include <gtest/gtest.h>

#include <iostream>

#include "box_bench.h"
#include "support/namespace.h"

namespace cloud_test {

template <class Suite>
class BoxSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (iot_test::in_private_network())
            bench_ = new BoxBench();
    }
    static void TearDownTestSuite() {
        delete bench_;
        bench_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(bench_) << "needs a private network namespace";
        ASSERT_TRUE(bench_->ok()) << bench_->why();
    }
    void TearDown() override {
        if (HasFailure() && bench_)
            std::cerr << "---- launcher log ----\n" << bench_->launcher_log();
    }
    static inline BoxBench *bench_ = nullptr;
};

} // namespace cloud_test
