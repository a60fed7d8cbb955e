/* Creates a directory and its missing parents (mkdir -p); true when it exists afterwards. */
#pragma once

#include <string>

namespace sim {

bool mkdir_p(const std::string &path);

} // namespace sim
