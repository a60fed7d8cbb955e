/* Help and usage answers from a peer's verb table (see verbs.h). */
#include "sim/world/verbs.h"

namespace sim {

std::string VerbTable::help() const {
    std::string out = "OK";
    for (size_t i = 0; i < count; ++i) {
        std::string head = std::string(rows[i].verb) + (*rows[i].args ? " " : "") + rows[i].args;
        // Pads the verb and its arguments to 34 characters so that the descriptions line up; a
        // longer head is kept whole.
        if (head.size() < 34)
            head.resize(34, ' ');
        out += "\t" + head + " " + rows[i].what;
    }
    return out;
}

std::string VerbTable::usage(const std::string &verb) const {
    // Reached for a known verb too, when its arguments were wrong; only a verb without a row is
    // called unknown.
    for (size_t i = 0; i < count; ++i)
        if (verb == rows[i].verb)
            return std::string("ERR usage: ") + peer + " " + rows[i].verb + (*rows[i].args ? " " : "") + rows[i].args;
    return "ERR unknown verb " + (verb.empty() ? std::string("(none)") : verb) + "; " + peer + " help lists them";
}

} // namespace sim
