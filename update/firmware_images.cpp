/* The four image buffers the builders fill and the bootloader flows send (exported data). */
#include "update/firmware_images.h"

extern "C" {
uint8_t display_firmware_bin_image[DISPLAY_IMAGE_SIZE];
uint16_t controller_firmware_bin_image[CONTROLLER_IMAGE_WORDS];
uint8_t HX40_firmware_bin_image[HX40_IMAGE_SIZE];
uint8_t NBox_GD32_firmware_bin_image[GD32_IMAGE_SIZE];
}
