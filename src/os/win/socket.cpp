// Winsock is initialised in the process by the Java runtime's networking,
// never here: a stop request before that fails as a connect would.
#include <winsock2.h>

#include <string.h>

#include "os/os.h"

namespace {

SOCKET Handle(OsSocket socket)
{
    return static_cast<SOCKET>(reinterpret_cast<uintptr_t>(socket));
}

}  // namespace

OsSocket OsOpenStreamSocket()
{
    return reinterpret_cast<OsSocket>(static_cast<uintptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
}

bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port)
{
    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    memcpy(&destination.sin_addr, address, 4);
    destination.sin_port = htons(port);
    int result = connect(Handle(socket), reinterpret_cast<struct sockaddr*>(&destination),
                         sizeof destination);
    if (result == 0) return true;
    // The socket library keeps its own error; the seam's convention is the
    // thread's last error.
    SetLastError(static_cast<DWORD>(WSAGetLastError()));
    return false;
}

void OsCloseSocket(OsSocket socket)
{
    if (Handle(socket) != INVALID_SOCKET) closesocket(Handle(socket));
}
