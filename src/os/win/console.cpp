#include <windows.h>

#include "os/os.h"

namespace {

// Set once by OsAddConsoleHandler on the entry's thread.
ConsoleHandlerFunction consoleHandler;

BOOL WINAPI ConsoleHandlerEntry(DWORD event)
{
    return consoleHandler(event) ? TRUE : FALSE;
}

}  // namespace

bool OsAddConsoleHandler(ConsoleHandlerFunction handler)
{
    consoleHandler = handler;
    return SetConsoleCtrlHandler(ConsoleHandlerEntry, TRUE) != FALSE;
}

// The system calls the handlers last added first; a runtime started
// without -Xrs adds its own during creation. Adding ours once more puts it
// in front (taking it out first loses Ctrl-C under Wine).
void OsPutConsoleHandlerFirst()
{
    if (consoleHandler == nullptr) return;
    SetConsoleCtrlHandler(ConsoleHandlerEntry, TRUE);
}

// Windows has no stop signals: console events and service controls stand
// in for them.
bool OsCatchStopSignals()
{
    return true;
}

bool OsDeliverStopSignals(StopSignalFunction)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}
