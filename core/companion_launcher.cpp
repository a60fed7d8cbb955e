/* The launcher's notification functions, looked up when called (see core/launcher_iface.h). */
#include "core/launcher_iface.h"

#include <dlfcn.h>

extern "C" {

int iot_launcher_notify(const char *name, int value) {
    if (!name)
        return 0;
    void *sym = dlsym(RTLD_DEFAULT, name);
    if (!sym)
        return 0;
    reinterpret_cast<iot_launcher_notify_fn>(sym)(value);
    return 1;
}

int iot_notify_moving_lock(int value) { return iot_launcher_notify(IOT_LAUNCHER_MOVING_LOCK, value); }
int iot_notify_moving_unlock(int value) { return iot_launcher_notify(IOT_LAUNCHER_MOVING_UNLOCK, value); }

} // extern "C"
