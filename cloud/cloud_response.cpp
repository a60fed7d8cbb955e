/*
 * Publishes one answer record as hex text: the IMEI and the request id make the topic, the record
 * makes the payload, and an observer may see the record first.
 */
#include "cloud/cloud_response.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cellular/identity.h"
#include "core/device_table.h"
#include "core/utils.h"

namespace cloud {
namespace {
std::atomic<AnswerObserver> g_observer{nullptr};
}

void set_answer_observer(AnswerObserver fn) { g_observer = fn; }

int post_answer(const char *kind, const char *id, const uint8_t *rec, size_t len) {
    // Runs before the IMEI check, so the observer also sees answers that are never published.
    if (AnswerObserver obs = g_observer.load())
        obs(kind, id, rec, len);
    char imei[32] = {0};
    if (get_imei(imei) <= 9) {
        printf("IMEI get failed \r\n");
        return 0;
    }
    char topic[160];
    printf(" id: %s \r\n", id ? id : "");
    snprintf(topic, sizeof topic, "cv/ebike/devices/%s/%s/response/%s", imei, kind, id ? id : "");
    printf(" %d /%s : pub topic:%s\n", __LINE__, __func__, topic);
    static thread_local char text[kAnswerTextSize + 1];
    int n = at_hex_to_chars(rec, int(len), text, int(kAnswerTextSize));
    // A negative result becomes an empty text, which is still published.
    if (n < 0)
        n = 0;
    text[n] = '\0';
    printf(" \r\n mqtt_post: %s \r\n", text);
    return dev_mqtt_post(topic, text, n);
}

} // namespace cloud
