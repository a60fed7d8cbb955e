/* Companion power items (core/companion.h): item 0 is the GNSS receiver. */
#include "core/companion.h"
#include "gnss/gnss.h"

extern "C" {

int iot_onoff_pwr(int flag, int on) {
    if (flag != 0)
        return 0;
    gps_module_ctl(on == 1 ? 1 : 0);
    return 1;
}

int iot_get_onoff_pwr(int type) { return type == 5 || type == 9 ? 1 : 0; }

} // extern "C"
