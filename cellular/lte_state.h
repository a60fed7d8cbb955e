/*
 * State of the LTE manager, shared by bring-up (lte.cpp), routes (lte_route.cpp) and the
 * checker (lte_checker.cpp). Every word is an atomic: the supervision loop, the module API's
 * indication thread and its data-call thread all write them.
 */
#pragma once

#include <atomic>

namespace cellular {

struct LteState {
    std::atomic<int> gLte_Status{0};    /* 1 while the data call is connected */
    std::atomic<int> reg_cs_ok{0};      /* 0 unregistered, 1 dial wanted, 2 dial started, 3 connected */
    std::atomic<int> invalid_count{0};  /* checker runs with the call down, in a row */
    std::atomic<int> csq_check_count{0};
    std::atomic<int> lte_dial_success{0}; /* MQTT once subscribed; never cleared */
    std::atomic<int> gNeed_connect{0};
    std::atomic<bool> route_flag{false};  /* a default route was installed earlier */
};

LteState &lte_state();

/* Test seam: every word back to its start value (a fresh process). */
void reset_lte_state();

} // namespace cellular
