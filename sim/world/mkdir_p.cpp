/*
 * Walks the path and calls mkdir on each prefix that ends at a slash or at the end, parents first:
 * "/a/b" tries "/a", then "/a/b".
 */
#include "sim/world/mkdir_p.h"

#include <sys/stat.h>

#include <cerrno>

namespace sim {

bool mkdir_p(const std::string &path) {
    // Starting at 1 skips the leading slash of an absolute path, which would give an empty prefix.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

} // namespace sim
