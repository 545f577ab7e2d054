// SIGINT stands for Ctrl-C and SIGQUIT for Ctrl-Break. Printing and
// connecting are not safe inside a signal handler, so the signals are
// blocked and a thread of our own takes them with sigwait, as Windows runs
// console handlers on a thread of its own.
#include <pthread.h>
#include <signal.h>

#include "os/os.h"

namespace {

ConsoleHandlerFunction consoleHandler;
sigset_t consoleSignals;

void* WaitForConsoleSignals(void*)
{
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&consoleSignals, &signalNumber) != 0) continue;
        uint32_t event = signalNumber == SIGINT ? kCtrlCEvent : kCtrlBreakEvent;
        if (consoleHandler(event)) continue;
        // Not handled: the signal's default action ends the process.
        signal(signalNumber, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &consoleSignals, nullptr);
        raise(signalNumber);
    }
    return nullptr;
}

}  // namespace

bool OsAddConsoleHandler(ConsoleHandlerFunction handler)
{
    consoleHandler = handler;
    sigemptyset(&consoleSignals);
    sigaddset(&consoleSignals, SIGINT);
    sigaddset(&consoleSignals, SIGQUIT);
    // Threads made later, the Java runtime's among them, inherit the mask.
    if (pthread_sigmask(SIG_BLOCK, &consoleSignals, nullptr) != 0) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WaitForConsoleSignals, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}
