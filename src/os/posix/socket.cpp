/*
 * Opens, connects and closes IPv4 TCP sockets, carrying the descriptor as a number inside the
 * OsSocket handle; a failed open or connect leaves its reason in errno.
 */
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/os.h"

namespace {

int Descriptor(OsSocket socket)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(socket));
}

bool WaitForConnect(int descriptor)
{
    struct pollfd entry = {descriptor, POLLOUT, 0};
    int ready;
    do {
        ready = poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    // Writability only says that the attempt has ended; SO_ERROR tells how, and its code goes into
    // errno as if connect itself had failed.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
    if (error == 0) return true;
    errno = error;
    return false;
}

}  // namespace

OsSocket OsOpenStreamSocket()
{
    // A failure's -1 survives the casts: Descriptor gives -1 again, and OsCloseSocket skips it.
    return reinterpret_cast<OsSocket>(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
}

bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port)
{
    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    // The bytes are copied in the order given, address[0] as the first octet; only the port needs
    // converting to network order.
    memcpy(&destination.sin_addr, address, 4);
    destination.sin_port = htons(port);
    int descriptor = Descriptor(socket);
    if (connect(descriptor, reinterpret_cast<struct sockaddr*>(&destination),
                sizeof destination) == 0) {
        return true;
    }
    if (errno != EINTR) return false;
    // An interrupted connect goes on in the background; issuing it again
    // would answer EALREADY or EISCONN, so wait for it to complete.
    return WaitForConnect(descriptor);
}

void OsCloseSocket(OsSocket socket)
{
    if (Descriptor(socket) >= 0) close(Descriptor(socket));
}
