#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/os.h"

namespace {

int Descriptor(OsSocket socket)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(socket));
}

}  // namespace

OsSocket OsOpenStreamSocket()
{
    return reinterpret_cast<OsSocket>(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
}

bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port)
{
    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    memcpy(&destination.sin_addr, address, 4);
    destination.sin_port = htons(port);
    int result;
    do {
        result = connect(Descriptor(socket), reinterpret_cast<struct sockaddr*>(&destination),
                         sizeof destination);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void OsCloseSocket(OsSocket socket)
{
    if (Descriptor(socket) >= 0) close(Descriptor(socket));
}
