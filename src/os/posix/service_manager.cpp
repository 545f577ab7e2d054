// The running service's side on POSIX systems: the process runs in the
// foreground under systemd or any other supervisor. The dispatcher runs
// ServiceMain on a thread of its own and passes stop signals to the
// control handler; status reports become systemd notifications when
// $NOTIFY_SOCKET names a socket, and go nowhere otherwise.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "os/os.h"
#include "os/posix/notify.h"

namespace {

// Written by the dispatcher before it starts any thread; read after.
int notifySocket = -1;
struct sockaddr_un notifyAddress;
socklen_t notifyAddressLength;
bool notifyAddressValid;
bool notifyWanted;
ServiceMainFunction serviceMainFunction;

// Set by the service-main thread before the signal thread starts.
ServiceHandlerFunction controlHandler;

// Any non-null value: one service per process.
int statusHandleTag;

// Reads $NOTIFY_SOCKET and takes it out of the environment, so that the
// application's child processes do not speak for the service.
void TakeNotifySocket()
{
    const char* text = getenv("NOTIFY_SOCKET");
    if (text == nullptr) return;
    notifyWanted = true;
    notifyAddressValid = NotifyAddress(text, &notifyAddress, &notifyAddressLength);
    unsetenv("NOTIFY_SOCKET");
    if (notifyAddressValid) notifySocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool SendNotification(const char* message, size_t length)
{
    if (!notifyWanted) return true;
    if (!notifyAddressValid) {
        errno = EAFNOSUPPORT;
        return false;
    }
    if (notifySocket < 0) {
        errno = EBADF;
        return false;
    }
    ssize_t sent;
    do {
        sent = sendto(notifySocket, message, length, MSG_NOSIGNAL,
                      reinterpret_cast<const struct sockaddr*>(&notifyAddress),
                      notifyAddressLength);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(length);
}

// SIGINT, SIGTERM and SIGHUP come through the stop signals' own thread
// (src/os/posix/signals.cpp): a stop control each.
void DeliverStopSignal(uint32_t)
{
    controlHandler(kServiceControlStop);
}

void* RunServiceMain(void*)
{
    serviceMainFunction(0, nullptr);
    return nullptr;
}

}  // namespace

bool OsStartServiceDispatcher(const char*, ServiceMainFunction serviceMain)
{
    serviceMainFunction = serviceMain;
    TakeNotifySocket();
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, RunServiceMain, nullptr);
    if (error == 0) error = pthread_join(thread, nullptr);
    errno = error;
    return error == 0;
}

OsStatusHandle OsRegisterServiceHandler(const char*, ServiceHandlerFunction handler)
{
    controlHandler = handler;
    if (!OsDeliverStopSignals(DeliverStopSignal)) return nullptr;
    return reinterpret_cast<OsStatusHandle>(&statusHandleTag);
}

bool OsSetServiceStatus(OsStatusHandle, const ServiceStatusRecord* status)
{
    char message[256];
    size_t length = FormatNotifyMessage(status, message, sizeof message);
    if (length == 0) return true;
    return SendNotification(message, length);
}

bool OsReportMainRunning(OsStatusHandle)
{
    return SendNotification(kNotifyReady, sizeof kNotifyReady - 1);
}
