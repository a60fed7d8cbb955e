/* GD32 messages the box receives and ignores. */
#include "links/gd32_rows.h"

namespace links {

// None of these handlers looks at its arguments, so even a null or short frame returns 0. Nothing
// is answered, and a pending GD32 request stays pending.
int handle_state(const uint8_t *, int) { return 0; }
int handle_bikeId(const uint8_t *, int) { return 0; }
int handle_nextServiceTurn(const uint8_t *, int) { return 0; }
int handle_bikeServiceRequired(const uint8_t *, int) { return 0; }
int handle_wokenForLoraCh(const uint8_t *, int) { return 0; }
int handle_movementDetected(const uint8_t *, int) { return 0; }
int handle_batteryLevel(const uint8_t *, int) { return 0; }
int handle_rotationRpm(const uint8_t *, int) { return 0; }

} // namespace links
