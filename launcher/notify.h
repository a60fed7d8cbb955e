/* The callback pair the launcher registers with the library's init_cb. */
#pragma once

namespace launcher {
const void *callback_pair();
}
