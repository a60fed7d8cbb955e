/*
 * The device service table's registration and its forwarders. State: the registered table
 * pointer m_dev, written once by call_iotmain before other threads exist; atomic so every
 * reader sees it whole. The library's own table is filled in box/device_table.cpp.
 */
#include "core/device_table.h"

#include <atomic>

namespace {
std::atomic<const dev_opencpu_ops *> m_dev{nullptr};

/* Calls slot `member` of the registered table, 0 when there is none. */
template <auto member, typename... Args>
int forward(Args... args) {
    const dev_opencpu_ops *t = m_dev.load(std::memory_order_acquire);
    if (!t || !(t->*member))
        return 0;
    return (t->*member)(args...);
}
} // namespace

extern "C" {

int dev_opencpu_register(const dev_opencpu_ops *table) {
    const dev_opencpu_ops *none = nullptr;
    return m_dev.compare_exchange_strong(none, table, std::memory_order_acq_rel) ? 1 : 0;
}

int dev_opencpu_unregister(void) {
    const dev_opencpu_ops *t = m_dev.load(std::memory_order_acquire);
    if (t) {
        if (t->deinit)
            t->deinit();
        m_dev.store(nullptr, std::memory_order_release);
    }
    return 1;
}

int dev_opencpu_init(void) { return forward<&dev_opencpu_ops::init>(); }
int dev_opencpu_deinit(void) { return forward<&dev_opencpu_ops::deinit>(); }
int dev_mqtt_connect(mqtt_conf *conf) { return forward<&dev_opencpu_ops::mqtt_connect>(conf); }
int dev_mqtt_disconnect(void) { return forward<&dev_opencpu_ops::mqtt_disconnect>(); }
int dev_mqtt_pub(const uint8_t *data, int len) { return forward<&dev_opencpu_ops::mqtt_pub>(data, len); }
int dev_mqtt_post(const char *topic, const char *payload, int len) {
    return forward<&dev_opencpu_ops::mqtt_post>(topic, payload, len);
}
int dev_mqtt_recv_register(dev_yun_recv_cb cb) { return forward<&dev_opencpu_ops::mqtt_recv_register>(cb); }
int dev_send_to_bluetooth(const uint8_t *data, int len) {
    return forward<&dev_opencpu_ops::send_to_bluetooth>(data, len);
}
int dev_send_to_GD32(const uint8_t *data, int len) { return forward<&dev_opencpu_ops::send_to_GD32>(data, len); }
int dev_send_to_ECU(const uint8_t *data, int len) { return forward<&dev_opencpu_ops::send_to_ECU>(data, len); }
int dev_bluetooth_recv_register(dev_frame_recv_cb cb) {
    return forward<&dev_opencpu_ops::bluetooth_recv_register>(cb);
}
int dev_GD32_recv_register(dev_frame_recv_cb cb) { return forward<&dev_opencpu_ops::GD32_recv_register>(cb); }
int dev_ECU_recv_register(dev_frame_recv_cb cb) { return forward<&dev_opencpu_ops::ECU_recv_register>(cb); }
int dev_get_gsensor_info(gsensor_info *out) { return forward<&dev_opencpu_ops::get_gsensor_info>(out); }
int dev_get_gyroscope_info(gyroscope_info *out) { return forward<&dev_opencpu_ops::get_gyroscope_info>(out); }

} // extern "C"
