// Win32 stand-in, time: the one waiting call the show makes.
#pragma once

#include "platform/win32_types.h"

namespace kiln {

// Suspends the calling thread for at least milliseconds ms.
void Sleep(DWORD milliseconds);

}  // namespace kiln
