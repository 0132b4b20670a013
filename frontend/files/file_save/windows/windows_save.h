#pragma once

#include <windows.h>

// What the Windows file save and folder save share.

// The C library's error number for the Windows error `error`: EIO for those
// it has none for.
int ErrorNumberOf(DWORD error);
