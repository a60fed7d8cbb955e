/* Weak forms of functions other subsystems provide; the real ones replace them at link time. */
#include "cellular/identity.h"

/* Declared here until the owners' headers are in the tree. */
extern "C" void execute_command(const char *verb);
extern "C" int iot_set_measure_gsensor(int level, int threshold, int duration);

extern "C" {

/* provided by the cellular subsystem */
__attribute__((weak)) int exec_at(const char *, char *, int) { return 0; }

/* provided by the entry subsystem */
__attribute__((weak)) void execute_command(const char *) {}

/* provided by the entry subsystem (forwards to the motion sensor) */
__attribute__((weak)) int iot_set_measure_gsensor(int, int, int) { return 0; }

} // extern "C"
