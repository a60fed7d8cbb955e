/* A whole text file (logs, dumped pages); "" when it cannot be read. */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace dash_test {

inline std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace dash_test
