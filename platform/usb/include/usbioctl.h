// Internal device-control codes a USB client driver sends to the bus below it.
#pragma once

// Device type FILE_DEVICE_USB (0x22), METHOD_NEITHER, FILE_ANY_ACCESS; function 0 and 7.
// Argument1 of the stack location carries the URB.
#define IOCTL_INTERNAL_USB_SUBMIT_URB 0x00220003u
// Re-enumerates the device as if it had been unplugged and plugged in again.
#define IOCTL_INTERNAL_USB_CYCLE_PORT 0x0022001Fu
