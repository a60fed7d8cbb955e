/*
 * Shared bench of the GNSS tests: one sandbox root and one simulated world (modem with its
 * location service) for the whole binary. Sentences reach the box's session the way a
 * receiver's do: through the simulated location service and the platform's location client.
 * feed() returns once the sentence has been through the box's event callback (a barrier
 * sentence that follows it has arrived), so a test can parse right after.
 */
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "gnss/gnss_internal.h"

namespace gnss_test {

const std::string &root();
/* One control line to the world ("modem loc", "gnss ..."); returns the answer. */
std::string ctl(const std::string &line);
/* Passes text to the box's location client as one NMEA event; false when it never arrived. */
bool feed(const std::string &text);
/* Runs the parsers over the current slots, as one pass of the loop does. */
void parse_slots();
/* A sentence with its checksum and line end: body is what lies between "$" and "*". */
std::string sentence(const std::string &body);
/* Text of data/nmea/<name> below the source tree. */
std::string capture(const std::string &name);

/* Every test starts with the receiver off, an empty model, empty GSV cycles, loop counters at
 * their start and no clock seam. */
class GnssTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace gnss_test
