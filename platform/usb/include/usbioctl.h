// Internal device-control codes a USB client driver sends to the bus below it.
#pragma once

#include <devioctl.h>
#include <winnt.h>

#define USB_SUBMIT_URB 0
#define USB_CYCLE_PORT 7
#define USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC 46

// Argument1 of the stack location carries the URB.
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
// Re-enumerates the device as if it had been unplugged and plugged in again.
#define IOCTL_INTERNAL_USB_CYCLE_PORT CTL_CODE(FILE_DEVICE_USB, USB_CYCLE_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)
// Argument1 carries a USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION: the bus fills in when the frame
// named by InputFrameNumber began on the performance counter, and the current frame and counter. Completes
// inside IoCallDriver, at passive level.
#define IOCTL_INTERNAL_USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC, METHOD_NEITHER, FILE_ANY_ACCESS)

typedef struct _USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION {
  ULONG InputFrameNumber;       // in: a 1 ms frame within 2^31 frames of the current one
  ULONG InputMicroFrameNumber;  // in: 0 (the frame's first microframe)
  LARGE_INTEGER QueryPerformanceCounterAtInputFrameOrMicroFrame;
  LARGE_INTEGER QueryPerformanceCounterFrequency;
  LARGE_INTEGER CurrentQueryPerformanceCounter;
  ULONG CurrentUSBFrameNumber;
} USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION, *PUSB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION;

static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x00220003);
static_assert(IOCTL_INTERNAL_USB_CYCLE_PORT == 0x0022001F);
