/*
 * GD32 message handlers that pass frames on: queries for the BLE chip and the GD32, the
 * relayed answers, the display's control frame converted for the app, the factory CAN test,
 * the boot message, and the answers delivered to the box's own requests.
 */
#include "cloud/cloud_commands.h"
#include "core/device_table.h"
#include "core/log.h"
#include "links/gd32_handlers.h"
#include "links/gd32_rows.h"
#include "links/ble_link.h"
#include "update/update.h"

namespace links {
namespace {

/* "To the BLE chip; N != 0 ignored" rows, OTA-gated. */
int ble_query_row(const uint8_t *f, int len, const char *fn) {
    if (ota_refuses(fn)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) query_to_ble(v);
    return 0;
}

/* N = 0: the query goes on to the BLE chip; otherwise payload[0..1] in a 12-byte frame. */
int query_or_pair_to_ble(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) {
        query_to_ble(v);
        return 0;
    }
    return pair_to_ble(v);
}

} // namespace

int handle_cmd_ble_app_version(const uint8_t *f, int len) { return ble_query_row(f, len, __func__); }
int handle_cmd_ble_mac(const uint8_t *f, int len) { return ble_query_row(f, len, __func__); }
int handle_cmd_ble_connect(const uint8_t *f, int len) { return ble_query_row(f, len, __func__); }
int handle_cmd_ble_eeprom(const uint8_t *f, int len) { return ble_query_row(f, len, __func__); }
int handle_cmd_battery_voltage(const uint8_t *f, int len) { return ble_query_row(f, len, __func__); }

int handle_cmd_battery_charging(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    return query_or_pair_to_ble(f, len);
}

int handle_cmd_acc_io_status(const uint8_t *f, int len) { return query_or_pair_to_ble(f, len); }

int handle_cmd_gd_app_version(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    return v.ok ? gd32_relay(v) : -1;
}

int handle_cmd_gd_boot_version(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    return v.ok ? gd32_relay(v) : -1;
}

int handle_bootVersion(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) {
        if (v.dst != NODE_BOX) return -1;
        return gd32_relay(v);
    }
    if (v.dst == NODE_BOX || v.dst == NODE_BOOT)
        deliver_if_pending(v);
    else
        resend_from_box(v);
    return 0;
}

int handle_hardwareVersion(const uint8_t *, int len) {
    dmsg("## handle_hardwareVersion len = %d \r\n", len);
    return 0;
}

int handle_configHmiUartProtocol(const uint8_t *, int len) {
    dmsg("## handle_configHmiUartProtocol len = %d \r\n", len);
    return 0;
}

int handle_cmd_model_msg(const uint8_t *f, int len) {
    static const uint8_t kModel[] = {'N', 'B', 'o', 'x', '2', '0'};
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) {
        answer_gd32(v, kModel, sizeof kModel);
    } else if (v.dst == NODE_BOX && (v.src == NODE_MOTOR || v.src == NODE_DISPLAY)) {
        deliver_if_pending(v);
    }
    return 0;
}

int handle_cmd_branch(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n != 0 && v.dst == NODE_BOX) deliver_if_pending(v);
    return 0;
}

int handle_slave_master_mode(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    dmsg("## handle_slave_master_mode: %d \r\n", v.n);
    if (v.n != 0 && v.dst == NODE_BOOT && (v.src == NODE_MOTOR || v.src == NODE_DISPLAY)) deliver_if_pending(v);
    return 0;
}

/* Pack 1's answer to the standby-time command, awaited by set_main_BMS_out before an update. */
int handle_bms_standby_time(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n >= 2 && v.dst == NODE_BOX && v.src == NODE_BMS1) deliver_if_pending(v);
    return 0;
}

int handle_bootMessage(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) {
        if (v.dst != NODE_BOX) return 0;
        const uint8_t payload[2] = {uint8_t(get_ota_mode() ? 0 : 1), 0};
        answer_gd32(v, payload, 2);
    } else if ((v.dst == NODE_BOX && v.src == NODE_GD32) || v.dst == NODE_BOOT) {
        deliver_if_pending(v);
    } else if (v.dst == NODE_BOX) {
        handle_opencpu_upgrade_task(1, f, int(v.n) + int(FRAME_OVERHEAD));
    }
    return 0;
}

bool app_ctrl_frame(const uint8_t *f, int len, uint8_t out[14]) {
    FrameView v(f, len);
    if (!v.ok || v.n < 2) return false;
    uint8_t payload[4] = {0, 0, 0, 0};
    /* bits 0-3 as received, bit 4 from bit 5 of byte 0, bit 5 from bit 0 of byte 1 */
    payload[0] = uint8_t((v.payload[0] & 0x0F) | (((v.payload[0] >> 5) & 1) << 4) | ((v.payload[1] & 1) << 5));
    frame_build(out, 14, NODE_APP, NODE_DISPLAY, 0xf103, payload, sizeof payload);
    out[0] = v.f[0];
    return true;
}

/* The display's control frame 0xf105 becomes the app's 0xf103: light, mode and assist bits. */
int handle_disp_ctrl(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    uint8_t out[14];
    if (!app_ctrl_frame(f, len, out)) {
        dmsg("%d/%s frame too short for the app control frame: refused\n", __LINE__, __func__);
        return -1;
    }
    dhex("--->>> APP_CTRL_F103 <<<---", out, int(sizeof out));
    post_BlePackageProtocol(out, int(sizeof out));
    return 0;
}

/* The factory CAN test: the GD32's answer goes on to the dealer link, addresses swapped. */
int handle_pcba_can_test(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok || v.n < 2) {
        dmsg("%d/%s frame too short for the CAN test answer: refused\n", __LINE__, __func__);
        return -1;
    }
    uint8_t out[12];
    frame_build(out, sizeof out, v.src, v.dst, v.id, v.payload, 2);
    out[0] = v.f[0];
    dev_send_to_ECU(out, int(sizeof out));
    return 0;
}

} // namespace links
