/*
 * Main of every test binary. Before any thread exists it moves the process into a private
 * network and mount namespace with loopback up (when allowed), so brokers and servers started
 * by tests use their standard ports without clashing and nothing reaches the host's network.
 * IOT_TEST_NO_UNSHARE=1 keeps the caller's namespaces (the bench scripts already made them).
 */
#include <gtest/gtest.h>

#include "support/namespace.h"

int main(int argc, char **argv) {
    iot_test::enter_private_namespaces();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
