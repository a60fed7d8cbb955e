/*
 * The dealer link's factory side as the rest of the service sees it: the factory-mode flag
 * and the network LED. The factory dispatcher thread is declared in link_api.h.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the factory mode is on (the pollers and the LTE checker pause). */
int get_factory_mode(void);
/* Switches the network LED on. */
void set_net_led(void);

#ifdef __cplusplus
}
#endif
