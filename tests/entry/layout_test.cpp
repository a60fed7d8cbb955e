/* The floors of the source tree: core/ includes only itself and the OS boundary, and nothing
 * below box/ includes box/ (box/ holds the start-up order above every subsystem). */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/* "folder/..." of every #include "..." in the sources and headers of one folder. */
std::vector<std::string> includes_of(const std::string &folder) {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(fs::path(IOT_SOURCE_DIR) / folder)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".c")
            continue;
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            const std::string tag = "#include \"";
            if (line.rfind(tag, 0) != 0)
                continue;
            const std::string target = line.substr(tag.size(), line.find('"', tag.size()) - tag.size());
            found.push_back(fs::relative(e.path(), IOT_SOURCE_DIR).string() + " -> " + target);
        }
    }
    return found;
}

std::string floor_of(const std::string &edge) {
    const std::string target = edge.substr(edge.find(" -> ") + 4);
    return target.substr(0, target.find('/'));
}

TEST(Layout, CoreIncludesOnlyItselfAndTheOsBoundary) {
    for (const std::string &edge : includes_of("core")) {
        const std::string f = floor_of(edge);
        EXPECT_TRUE(f == "core" || f == "platform") << edge;
    }
}

TEST(Layout, NothingBelowBoxIncludesIt) {
    for (const char *folder : {"core", "cloud", "links", "cellular", "update", "gnss", "motion", "power", "lib", "qmi"}) {
        if (!fs::exists(fs::path(IOT_SOURCE_DIR) / folder))
            continue;
        for (const std::string &edge : includes_of(folder))
            EXPECT_NE(floor_of(edge), "box") << edge;
    }
}

} // namespace
