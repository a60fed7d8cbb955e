/* Version texts of the service, reported on the console, in the crash log and to peers. */
#pragma once

/* Application version, printed at start-up and in every crash record. */
#define IOT_APP_VERSION "RB203.480K.v1.2.2.1.2023.11.21"
/* SDK version, printed when the bike links and sensors are up (iot_get_ver type 3). */
#define IOT_SDK_VERSION "iot_corvan_V1.2.2.1-2023.04.10"
/* iot_get_ver type 1. */
#define IOT_CORVAN_VERSION "corvan_v1.0.0"
/* iot_get_ver type 6. */
#define IOT_MAIN_VERSION "rb203_main_V1.0.0"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Midnight (UTC, Unix seconds) of the day this library was compiled: no true clock reads
 * earlier, so a time source that says otherwise is wrong. */
int64_t iot_build_day(void);
#ifdef __cplusplus
}
#endif
