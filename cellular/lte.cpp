/*
 * LTE bring-up on profile 1, the data-call and registration callbacks, release and the radio
 * control. State lives in LteState (lte_state.h).
 */
#include <cstdio>
#include <cstring>

#include "cellular/apn_table.h"
#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cellular/lte_state.h"
#include "core/config.h"
#include "core/entry.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/os/iot_os.h"

namespace cellular {

// Brings up the data call and then lets two callbacks keep the shared state current.
// init_lte_common must register the registration handler before init_lte prepares profile 1,
// registers the call handler and starts the call. From then on connection events drive
// gLte_Status, and a lost registration stops the call through release_lte. lte_connect_ctl
// switches the radio on request, and other code reads the outcome through the small getters. The
// state is a function-local static, so it is constructed on first use from whichever thread comes
// first.
LteState &lte_state() {
    static LteState s;
    return s;
}

void reset_lte_state() {
    LteState &s = lte_state();
    s.gLte_Status = 0;
    s.reg_cs_ok = 0;
    s.invalid_count = 0;
    s.csq_check_count = 0;
    s.lte_dial_success = 0;
    s.gNeed_connect = 0;
    s.route_flag = false;
}

} // namespace cellular

namespace {

using cellular::lte_state;

// The thunks match the library's callback types and pass the enum on as int, so the handlers
// themselves can be called with plain numbers.
void reg_thunk(E_ZT_WWAN_NET_REG_STATE_T state) { RegStateHandlerFunc(state); }
void conn_thunk(int profile, E_ZT_WWAN_CALL_STATUS_T status, void *) { zt_wwan_connstate_cb_func(profile, status); }

/* Profile 1 as stored, to standard output only; the password is read but never shown. */
void print_profile(const char *caller, const char *which) {
    char apn[20] = {}, user[20] = {}, password[20] = {};
    int r = ZT_WWAN_GetAPN(1, apn, sizeof(apn), user, sizeof(user), password, sizeof(password));
    std::memset(password, 0, sizeof(password));
    std::printf("%d/%s --%s ZT_WWAN_GetAPN ret=%d apn=[%s] user=[%s]\n", __LINE__, caller, which, r, apn, user);
}

} // namespace

extern "C" {

void init_lte_common(void) {
    // Creation is guarded by a once flag, so the repeated call from lte_connect_ctl keeps the
    // existing mutex.
    cellular::create_at_lock();
    lte_state().invalid_count = 0;
    lte_state().reg_cs_ok = 0;
    ZT_NW_AddRegStateEventHandler(reg_thunk);
}

int init_lte(void) {
    // Runs before the IMSI check, so the launcher gets the IMEI even when no SIM can be read. In
    // that case the function returns 0 with no call handler registered and no data call started.
    load_imei();
    char imsi[20] = {};
    int n = get_imsi(imsi);
    if (n <= 4) {
        std::printf("%d/%s --get_imsi:%d/%s failed\n", __LINE__, __func__, n, imsi);
        return 0;
    }
    // The initialisation happens inside the printf argument, as does the data-call start below;
    // removing either trace would remove the step itself.
    std::printf("%d/%s --ZT_WWAN_Initialize:%d\n", __LINE__, __func__, ZT_WWAN_Initialize());
    print_profile(__func__, "first read");
    // The table overrides the stored profile only in these modes. Otherwise, or when no row
    // matches the IMSI, the call uses profile 1 as the modem holds it.
    if (get_workingMode() == 1 || get_TestMode() == 1) {
        cellular::apn_item row;
        if (cellular::apn_for_imsi(imsi, row)) {
            int r = ZT_WWAN_SetAPN(1, row.apn, row.user, row.password);
            std::printf("%d/%s --ZT_WWAN_SetAPN ret=%d mccmnc=%s apn=[%s] user=[%s]\n", __LINE__, __func__, r,
                        row.mccmnc, row.apn, row.user);
        }
        std::memset(&row, 0, sizeof(row));
    }
    print_profile(__func__, "second read");
    // Registered before the call starts so that its first state changes already reach the handler.
    ZT_WWAN_AddConnStateEventHandler(conn_thunk, nullptr);
    std::printf("ZT_WWAN_StartDataCall ret=%d!\n", ZT_WWAN_StartDataCall(1));
    return 1;
}

int release_lte(void) {
    ZT_WWAN_StopDataCall(1);
    // Cleared at once, without waiting for the disconnect event, so get_lte_data_status reports 0
    // as soon as this returns.
    lte_state().gLte_Status = 0;
    CELL_LOG("%d/%s --\n", __LINE__, __func__);
    return 1;
}

int get_lte_data_status(void) { return lte_state().gLte_Status.load(); }

void set_dial_mqtt_success(void) { lte_state().lte_dial_success = 1; }

int get_lte_need_connect(void) { return lte_state().gNeed_connect.load(); }

void zt_wwan_connstate_cb_func(int profile, int status) {
    switch (status) {
    case E_ZT_WWAN_CALL_STATUS_IDLE:
        lte_state().gLte_Status = 0;
        set_sysboot_code(1);
        CELL_LOG("APPS IDLE wwan\n");
        break;
    case E_ZT_WWAN_CALL_STATUS_CONNECTING:
        CELL_LOG("APPS connecting wwan...\n");
        break;
    case E_ZT_WWAN_CALL_STATUS_CONNECTED:
        lte_state().gLte_Status = 1;
        setup_wwan_iproute();
        /* Connected only from "dial wanted" or "dial started": a loss of registration that
         * came during the route set-up wrote 0, and that 0 stands. */
        for (int from : {1, 2}) {
            if (lte_state().reg_cs_ok.compare_exchange_strong(from, 3))
                break;
        }
        CELL_LOG("APPS connect wwan done\n");
        break;
    case E_ZT_WWAN_CALL_STATUS_DISCONNECTING:
        lte_state().gLte_Status = 0;
        CELL_LOG("APPS disconnect wwan\n");
        break;
    default:
        CELL_LOG("APPS connect wwan unkonwn evt\n");
        break;
    }
    CELL_LOG("######### APN%d status:%d !  ######\n", profile, status);
}

void RegStateHandlerFunc(int state) {
    // Masking out bit 2 accepts exactly 1 and 5: 5 & ~4 is 1, while 4 gives 0 and 2 or 3 stay as
    // they are. A good state only sets the flag; it does not restart a call that was released
    // earlier.
    if ((state & ~4) == 1) {
        lte_state().reg_cs_ok = 1;
    } else {
        lte_state().reg_cs_ok = 0;
        release_lte();
    }
    std::printf("%d/%s state: %d,\treg_cs_ok:%d \n", __LINE__, __func__, state, lte_state().reg_cs_ok.load());
}

int lte_connect_ctl(int on) {
    if (on) {
        // Set before the AT command, so the request stands even if the modem refuses and -1 is
        // returned. No data call is started here.
        lte_state().gNeed_connect = 1;
        return network_set_airplane_off();
    }
    init_lte_common();
    lte_state().gNeed_connect = 0;
    // The call is stopped while the radio is still on; airplane mode follows as the last step and
    // its result is returned.
    release_lte();
    return network_set_airplane_on();
}

} // extern "C"
