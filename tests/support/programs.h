/*
 * Starting the programs this tree builds (the launcher, iot-sim, iot-sign...) from a test. A
 * native build runs them as they are; a cross build runs them under the emulator CMake was
 * given (CMAKE_CROSSCOMPILING_EMULATOR, e.g. qemu-arm-static), since a foreign binary cannot
 * be executed directly without a binfmt handler, and none is registered.
 */
#pragma once

#include <string>
#include <vector>

namespace iot_test {

/* True when tests run under an emulator. */
bool emulated();
/* execv of path with argv (argv[0] included, null-terminated), through the emulator when there
 * is one and path is a program of the build directory. Returns only when the exec failed (-1). */
int exec_program(const char *path, char *const argv[]);
/* execv of a program this tree built, wherever it now lies (a copy elsewhere), through the
 * emulator when there is one. Returns only when the exec failed (-1). */
int exec_built(const char *path, char *const argv[]);
/* The start of a shell command that runs path: the path, quoted, after the emulator's words
 * when path is a program of the build directory and there is an emulator. */
std::string program_command(const std::string &path);

} // namespace iot_test
