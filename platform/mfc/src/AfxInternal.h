// What the library's sources share. Internal to platform_mfc.
#pragma once

// Frees the calling thread's temporary window objects (CWnd::FromHandle of windows without one).
void AfxFreeTemporaryWindows();
