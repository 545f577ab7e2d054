// Ctrl-C arrives as SIGINT; a service manager or kill sends SIGTERM, a
// closed terminal SIGHUP: all three stand for Ctrl-C. They come through the
// stop signals' own thread, as Windows runs console handlers on a thread of
// its own. SIGQUIT stays with the runtime (thread dumps).
#include "os/os.h"

namespace {

// Set once, before the delivering thread starts.
ConsoleHandlerFunction consoleHandler;

void DeliverToConsoleHandler(uint32_t)
{
    consoleHandler(kCtrlCEvent);
}

}  // namespace

bool OsAddConsoleHandler(ConsoleHandlerFunction handler)
{
    consoleHandler = handler;
    return OsDeliverStopSignals(DeliverToConsoleHandler);
}

// A terminal shows the locale's bytes as they are written.
void OsShowTextInConsole()
{
}

void OsKeepConsoleHandlerFirst(OsLibrary)
{
}

void OsPutConsoleHandlerFirst()
{
}
