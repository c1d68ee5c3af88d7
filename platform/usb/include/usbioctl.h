// Internal device-control codes a USB client driver sends to the bus below it.
#pragma once

#include <devioctl.h>

#define USB_SUBMIT_URB 0
#define USB_CYCLE_PORT 7

// Argument1 of the stack location carries the URB.
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
// Re-enumerates the device as if it had been unplugged and plugged in again.
#define IOCTL_INTERNAL_USB_CYCLE_PORT CTL_CODE(FILE_DEVICE_USB, USB_CYCLE_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)

static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x00220003);
static_assert(IOCTL_INTERNAL_USB_CYCLE_PORT == 0x0022001F);
