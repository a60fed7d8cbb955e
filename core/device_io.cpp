/*
 * Maps a device path and opens it so that exec'd programs do not inherit the descriptor.
 */
#include "core/device_io.h"

#include <fcntl.h>

#include "platform/host/os/iot_os.h"

int iot_open_device(const char *path, int flags) {
    char mapped[512];
    if (!path || !iot_map_path(path, mapped, sizeof mapped))
        return -1;
    return open(mapped, flags | O_CLOEXEC);
}
