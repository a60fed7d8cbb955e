/* Opening a device path through the OS boundary (mapped below the sandbox root on PCs). */
#pragma once

/* open(2) of the mapped path with O_CLOEXEC added; -1 when it fails or the path is null or
 * does not fit the mapping buffer. */
int iot_open_device(const char *path, int flags);
