#include <windows.h>

#include "os/os.h"

namespace {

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
