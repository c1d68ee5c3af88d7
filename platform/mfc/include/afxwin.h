// MFC for windowed programs. The windowing classes join as the programs need them.
#pragma once

#include <afx.h>
