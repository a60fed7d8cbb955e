/* Console lines of the cloud link: "<line>/<function> text", as every subsystem prints them. */
#pragma once

#include <stdio.h>

#define CLOUD_SAY(fmt, ...) printf("%d/%s " fmt, __LINE__, __func__, ##__VA_ARGS__)
