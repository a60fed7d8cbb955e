/*
 * Lazy QMI client of one service, shared by the four service units (qmi/<svc>/src).
 *
 * State per service: the client handle, the initialised flag and the count of set-ups
 * (atomics: the framework's error callback clears the handle on its own thread). Once
 * initialised, a service is set up again only when it may come back (DMS, whose identity the
 * box needs for good): after it went down, each later request makes one attempt to set it up
 * again. The other services' requests fail until the process restarts.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "lib/zt_common_api/zt_internal.h"

struct ZtQmiService {
    int service;
    qmi_idl_service_object_type (*get_object)();
    int attempts;                 /* client instance attempts, one second apart */
    bool dms;                     /* DMS variant: no notifier first, a notify callback last, set up
                                     again after it went down */
    const char *null_object_msg;  /* logged when the service object is null */
    const char *released_msg;     /* logged with the error code when the service went down */
    qmi_client_ind_cb ind_cb;     /* NAS only */
    std::atomic<qmi_client_type> client{nullptr};
    std::atomic<bool> initialised{false};
    std::atomic<unsigned> setups{0}; /* successful set-ups: a new one means the service came back */
    std::mutex setup_mu{};           /* one set-up again at a time */
    /* Requests hold it shared; the service-down callback takes it alone before the release, so
     * a request in flight never uses a released handle. */
    std::shared_mutex in_use{};
};

/* Runs the set-up once; 0 when initialised, -1 on failure. */
int zt_qmi_service_init(ZtQmiService &svc);
