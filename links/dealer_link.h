/*
 * The dealer link's factory side as the rest of the service sees it: the factory-mode flag
 * and the network LED. The factory dispatcher thread is declared in link_api.h.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The factory-mode flag as the tester set it (0 at start); only 1 means factory mode: the
 * pollers, the LTE and MQTT checks, the report and motion loops pause. */
int get_factory_mode(void);
void set_factory_mode(int v);
/* Switches the network LED on. */
void set_net_led(void);

#ifdef __cplusplus
}
#endif
