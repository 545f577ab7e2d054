#include <windows.h>

#include <stdlib.h>

#include "os/os.h"

namespace {

// Set once by OsShowTextInConsole on the entry's thread; read at exit.
UINT consoleCodePageBefore;

void RestoreConsoleCodePage()
{
    SetConsoleOutputCP(consoleCodePageBefore);
}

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

// A console shows bytes in its own output code page, by default the OEM
// one: UTF-8 text would read as another script's characters there.
void OsShowTextInConsole()
{
    DWORD mode;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
        !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        return;
    }
    UINT before = GetConsoleOutputCP();
    if (before == 0 || before == GetACP() || !SetConsoleOutputCP(GetACP())) return;
    // The console outlives the process: the shell that started it gets its
    // code page back.
    consoleCodePageBefore = before;
    atexit(RestoreConsoleCodePage);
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
