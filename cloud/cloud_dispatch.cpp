/*
 * Routing of the cloud messages: the handler thread drains the ready pool buffers, lowest
 * slot first, reads the request id from the topic and calls the handler that owns the kind.
 * Runs only on the cloud handler thread; a routed call may block for a while (bike commands)
 * while later messages wait in the pool. Firmware jobs go on to their own thread, so
 * commands are answered while one runs.
 */
#include "cloud/cloud_dispatch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cloud/cloud_commands.h"
#include "cloud/cloud_pool.h"
#include "cloud/extra_report.h"
#include "cloud/external.h"
#include "core/log.h"
#include "update/update.h"

namespace {

using RouteFn = void (*)(const char *id, const uint8_t *data, int length);

/* Tested in this order; the first kind contained in the topic wins. */
struct Route {
    const char *kind;
    const char *label;
    RouteFn handler;
};
constexpr Route kRoutes[] = {
    {"extra_data", " ## extra_data \r\n", post_iot_extra_message},
    {"cmd", " ## cmd \r\n", iot_cmd_task_handle},
    {"ota", " ## ota \r\n", iot_ota_task_queue}, /* runs on the update job thread */
};

std::atomic<cloud::RouteObserver> g_observer{nullptr};

void route(const cloud_recv_info_t *b) {
    printf(" cloud_recv_info_t_get: %x \n topic: %s \r\n", unsigned(uintptr_t(b)), b->topic);
    dhex("--->>> data <<<---", b->data, b->length);
    const char *pos = strstr(b->topic, "request");
    if (!pos) {
        printf("!pos \r\n");
        return;
    }
    printf("pos :%s \r\n", pos);
    char id[CLOUD_REQUEST_ID_SIZE];
    if (!cloud::parse_request_id(b->topic, id, sizeof id)) {
        printf("!ret \r\nid: %s\r\n", id);
        return;
    }
    for (const Route &r : kRoutes) {
        if (strstr(b->topic, r.kind)) {
            printf("%s", r.label);
            if (auto obs = g_observer.load())
                obs(r.kind, id, b->data, b->length);
            r.handler(id, b->data, b->length);
            return;
        }
    }
    if (auto obs = g_observer.load())
        obs("", id, b->data, b->length);  // the adv topic: taken and dropped
}

} // namespace

namespace cloud {

bool parse_request_id(const char *topic, char *out, size_t out_size) {
    if (out_size)
        out[0] = '\0';
    const char *pos = topic ? strstr(topic, "request/") : nullptr;
    if (!pos || out_size == 0)
        return false;
    pos += strlen("request/");
    size_t n = 0;
    while (pos[n] && pos[n] != ' ' && pos[n] != '\r' && pos[n] != '\n' && pos[n] != '\t' && n + 1 < out_size)
        ++n;
    memcpy(out, pos, n);
    out[n] = '\0';
    return true;
}

void set_route_observer(RouteObserver fn) { g_observer = fn; }

} // namespace cloud

extern "C" int handle_cloud_recv_task(void) {
    for (;;) {
        cloud_recv_info_t *b = cloud::pool_take_ready();
        if (!b)
            return -1;
        route(b);
        free_new_cloudbuf(b);
    }
}
