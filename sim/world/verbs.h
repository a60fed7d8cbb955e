/*
 * A peer's verbs as a table: the answer to "<peer> help" (every verb with its arguments) and
 * the answer to a verb given wrong arguments or not known (its one usage line).
 */
#pragma once

#include <cstddef>
#include <string>

namespace sim {

struct VerbHelp {
    const char *verb;
    const char *args; /* "" when the verb takes none */
    const char *what;
};

struct VerbTable {
    const char *peer;
    const VerbHelp *rows;
    size_t count;
    template <size_t N>
    VerbTable(const char *p, const VerbHelp (&r)[N]) : peer(p), rows(r), count(N) {}

    /* "OK" and one row per verb, rows separated by tabs (one line each on the console). */
    std::string help() const;
    /* "ERR usage: <peer> <verb> <args>" for a known verb, else "ERR unknown verb <verb>" with
     * the pointer to "<peer> help". */
    std::string usage(const std::string &verb) const;
};

} // namespace sim
