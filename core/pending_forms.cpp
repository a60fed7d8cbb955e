/*
 * Weak empty forms of functions that the start-up, the supervision loop, the device table and
 * the command verbs call and that other subsystems provide. A strong definition elsewhere in
 * the library replaces each one; each returns what its owner gives for the failed case.
 */
#include <stdint.h>

#include "core/config.h"
#include "core/device_table.h"

#define IOT_WEAK extern "C" __attribute__((weak))

/* provided by the bike links subsystem */
IOT_WEAK int init_mcu_usart(void) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int init_lock_usart(void) { return 1; }
/* provided by the bike links subsystem */
IOT_WEAK int init_factory_usart(void) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int mcu_bt_init(void) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int mcu_bt_deinit(void) { return 1; }
/* provided by the bike links subsystem */
IOT_WEAK void disconnect_bt_device(void) {}
/* provided by the bike links subsystem */
IOT_WEAK void reboot_bt_device(void) {}
/* provided by the bike links subsystem */
IOT_WEAK int check_sys_status(void) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int write_data_to_bluetooth(const uint8_t *, int) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int write_data_to_GD(const uint8_t *, int) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int write_data_to_ecu(const uint8_t *, int) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int opencpu_bluetooth_recv_register(dev_frame_recv_cb) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int opencpu_GD32_recv_register(dev_frame_recv_cb) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int opencpu_ECU_recv_register(dev_frame_recv_cb) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK void dev_GD32_recv_handler(const uint8_t *, int) {}
/* provided by the bike links subsystem */
IOT_WEAK void dev_ECU_recv_handler(const uint8_t *, int) {}
/* provided by the bike links subsystem */
IOT_WEAK void dev_bluetooth_recv_handler(const uint8_t *, int) {}
/* provided by the bike links subsystem */
IOT_WEAK int init_rb200(void) { return 1; }

/* provided by the cloud subsystem */
IOT_WEAK void init_corvan_handle(void) {}
/* provided by the cloud subsystem */
IOT_WEAK void init_mqtt(void) {}
/* provided by the cloud subsystem */
IOT_WEAK void init_rb200x(void) {}
/* provided by the cloud subsystem */
IOT_WEAK void load_sntp(void) {}
/* provided by the cloud subsystem */
IOT_WEAK int check_mqqt_connected(void) { return 0; }
/* provided by the cloud subsystem */
IOT_WEAK void dev_yun_recv_handler(const char *, const char *, int) {}
/* provided by the cloud subsystem */
IOT_WEAK int opencpu_mqtt_connect(mqtt_conf *) { return -1; }
/* provided by the cloud subsystem */
IOT_WEAK int opencpu_mqtt_disconnect(void) { return 0; }
/* provided by the cloud subsystem */
IOT_WEAK int opencpu_mqtt_pub(const uint8_t *, int) { return 0; }
/* provided by the cloud subsystem */
IOT_WEAK int opencpu_mqtt_post(const char *, const char *, int) { return 0; }
/* provided by the cloud subsystem */
IOT_WEAK int opencpu_mqtt_recv_register(dev_yun_recv_cb) { return 0; }

/* provided by the cellular subsystem */
IOT_WEAK void init_lte_common(void) {}
/* provided by the cellular subsystem */
IOT_WEAK int init_lte(void) { return 0; }
/* provided by the cellular subsystem */
IOT_WEAK int check_lte_network(void) { return 0; }
/* provided by the cellular subsystem */
IOT_WEAK void load_sn_info(void) {}
/* provided by the cellular subsystem */
IOT_WEAK void load_csq(void) {}
/* provided by the cellular subsystem */
IOT_WEAK void check_default_nv(void) {}
