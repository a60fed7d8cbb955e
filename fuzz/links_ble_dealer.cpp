/*
 * The BLE/MCU link's receive callback (local table, routing to the app, the bike and the
 * dealer link) and the factory dispatcher of the dealer link.
 *
 * The input is a script: a mode byte (bit 0 update mode, bit 1 factory mode, bit 2 the app
 * reported ready), then steps: a link byte (bit 0: dealer link, else BLE/MCU link), dst, src,
 * id le16, a payload run, and a cut byte: the frame is sealed and then handed on with up to
 * seven bytes cut off its end, in a buffer of exactly that size, so a handler that reads what
 * it did not receive reads past the buffer.
 *
 * Properties: every frame sent on a link is a valid bus frame, frames for the app travel in
 * whole "AT>" packages; a restart follows only a server-address request; the factory-mode
 * flag changes only through 0xf41f from the tester with the app ready.
 */
#include <fstream>

#include "core/entry.h"
#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "fuzz/support/fuzz_support.h"
#include "links/ble_link.h"
#include "links/dealer_link.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    std::ofstream(fuzz::sandbox_root() + "/iot/conf/iot.ini")
        << "[IotCfg]\nMqttHost=127.0.0.1\nMqttPort=1883\nMqttPing=60\nMqttUserName=u\nMqttUserPass=p\n"
           "MqttTestHost=127.0.0.1\nMqttTestPort=1883\nMqttOfficialHost=broker.example.net\nMqttOfficialPort=8883\n";
    init_iotconfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    uint8_t modes = in.u8();
    set_ota_mode(modes & 1);
    set_factory_mode((modes >> 1) & 1);
    if (modes & 4)
        app_init_success();
    else
        clear_app_init_success();
    fuzz::sent().clear();
    fuzz::reset_platform();

    while (in.left() > 0) {
        const bool dealer = in.flag();
        const uint8_t dst = in.u8(), src = in.u8();
        const uint16_t id = in.u16();
        std::vector<uint8_t> payload = in.run();
        const size_t cut = in.u8() % 8;
        std::vector<uint8_t> f(payload.size() + FRAME_OVERHEAD);
        links::frame_build(f.data(), f.size(), dst, src, id, payload.data(), payload.size());
        f.resize(f.size() > cut ? f.size() - cut : 0);

        const int flag_before = get_factory_mode();
        const int reboots_before = fuzz::platform_calls().reboots;
        if (dealer)
            links::factory_dispatch(f.data(), int(f.size()));
        else
            dev_bluetooth_recv_handler(f.data(), int(f.size()));

        const bool set_flag = dealer && id == 0xf41f && get_app_init_success() && cut == 0 && !payload.empty();
        FUZZ_CHECK(get_factory_mode() == flag_before || set_flag, "factory mode changed by %04x", id);
        const bool url = !dealer && id == 0xf42e && dst == NODE_BOX && cut == 0;
        FUZZ_CHECK(fuzz::platform_calls().reboots == reboots_before || url, "restart after %04x", id);
        fuzz::check_sent_frames();
        fuzz::sent().clear();
    }
    return 0;
}
