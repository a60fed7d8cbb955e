/*
 * The console's command line: options and verb words. Wrong usage is refused before anything
 * connects, with one line that says what is wrong (the caller then prints the usage).
 */
#pragma once

#include <string>
#include <vector>

#include "console_commands.h"

namespace console {

/* Parses argv into *opts and *words. Returns "" when the line is usable, "help" for -h/--help,
 * otherwise the reason it is not ("--port needs a number 1..65535, not \"abc\""). */
std::string parse_command_line(int argc, const char *const *argv, Options *opts, std::vector<std::string> *words);

/* Checks the verb and its arguments without connecting: "" or the reason. */
std::string check_verb(const std::vector<std::string> &words);

/* A whole decimal number in [lo, hi]; false for anything else ("", "12x", "-", overflow). */
bool parse_number(const std::string &text, long lo, long hi, long *out);

} // namespace console
