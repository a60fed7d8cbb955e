/* Private network and mount namespaces for test processes (see main.cpp). */
#pragma once

namespace iot_test {
/* Returns true when the process now has its own network namespace with loopback up. The
 * process also gets its own /tmp, gone when it ends, and its own pseudo-terminal numbers
 * (see namespace.cpp). */
bool enter_private_namespaces();
/* True when enter_private_namespaces succeeded (tests that need standard ports may skip otherwise). */
bool in_private_network();
} // namespace iot_test
