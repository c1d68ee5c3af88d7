// Share modes of the C run-time's _wsopen_s (<io.h>).
#pragma once

#define _SH_DENYRW 0x10  // others may neither read nor write
#define _SH_DENYWR 0x20  // others may read
#define _SH_DENYRD 0x30  // others may write
#define _SH_DENYNO 0x40  // others may read and write
