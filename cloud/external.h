/*
 * The services of other subsystems that the cloud link calls, in one include.
 */
#pragma once

#include <stdint.h>

#include "core/config.h"
#include "core/device_table.h"
#include "core/entry.h"
#include "core/utils.h"
#include "links/dealer_link.h"

