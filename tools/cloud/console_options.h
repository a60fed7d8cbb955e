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

/* The options alone (iot-ingest takes no verb): "", "help", or the reason; words collect
 * what is not an option. */
std::string parse_options(int argc, const char *const *argv, Options *opts, std::vector<std::string> *words);

/* HOST:PORT of a listening address (an IPv4 address or a name, or [IPv6]); port 1..65535.
 * False with a reason. */
bool parse_listen(const std::string &text, std::string *host, int *port, std::string *reason);

/* Checks the verb and its arguments without connecting: "" or the reason. */
std::string check_verb(const std::vector<std::string> &words);

/* 1..max_len decimal digits and nothing else (IMEIs, row ids). */
bool digits_only(const std::string &text, size_t max_len);

/* A whole decimal number in [lo, hi]; false for anything else ("", "12x", "-", overflow). */
bool parse_number(const std::string &text, long lo, long hi, long *out);

} // namespace console
