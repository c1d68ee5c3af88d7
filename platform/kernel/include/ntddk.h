// What a driver includes: the kernel's whole interface.
#pragma once

#include <wdm.h>
