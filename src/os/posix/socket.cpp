#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/base.h"
#include "os/os.h"
#include "os/posix/listeners.h"

namespace {

// Listening sockets on one port: one or two, more only with SO_REUSEPORT.
const size_t kMaxListeners = 64;

struct Listeners {
    uint64_t inodes[kMaxListeners];
    size_t count;
    bool overflowed;
    bool readable;  // at least one table could be read
};

int Descriptor(OsSocket socket)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(socket));
}

int64_t NowMillis()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool WaitForConnect(int descriptor, uint32_t timeout)
{
    struct pollfd entry = {descriptor, POLLOUT, 0};
    int64_t until = NowMillis() + timeout;
    int ready;
    do {
        int64_t left = until - NowMillis();
        ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return false;
    if (ready == 0) {
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
    if (error == 0) return true;
    errno = error;
    return false;
}

// Keeps a listening socket on the port that 127.0.0.1 reaches.
void Consider(const TcpTableRow& row, uint16_t port, Listeners* found)
{
    if (!row.listening || row.port != port || row.inode == 0) return;
    if (!ReachesLoopback(row.address, row.addressLength)) return;
    if (found->count == kMaxListeners) {
        found->overflowed = true;
        return;
    }
    found->inodes[found->count++] = row.inode;
}

struct Search {
    uint16_t port;
    Listeners* found;
};

void ConsiderRow(const TcpTableRow& row, void* search)
{
    Search* asked = static_cast<Search*>(search);
    Consider(row, asked->port, asked->found);
}

// The listeners of one address family, from the kernel's socket-diagnosis
// netlink, which walks the listeners alone; false when it does not answer.
bool AskListeners(int family, uint16_t port, Listeners* found)
{
    int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return false;
    struct {
        struct nlmsghdr header;
        struct inet_diag_req_v2 request;
    } ask;
    memset(&ask, 0, sizeof ask);
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = static_cast<uint8_t>(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // The kernel's TCP_LISTEN, as a state bit.
    ask.request.idiag_states = 1u << 10;
    size_t before = found->count;
    Search search = {port, found};
    DiagDump dump = send(diag, &ask, sizeof ask, 0) == sizeof ask ? diagMore : diagFailed;
    while (dump == diagMore) {
        alignas(struct nlmsghdr) uint8_t datagram[16384];
        ssize_t got = recv(diag, datagram, sizeof datagram, 0);
        if (got < 0 && errno == EINTR) continue;
        dump = got > 0 ? ReadDiagDatagram(datagram, static_cast<size_t>(got), ConsiderRow, &search)
                       : diagFailed;
    }
    close(diag);
    if (dump == diagDone) return true;
    found->count = before;
    found->overflowed = false;
    return false;
}

// The same from the text table, where the netlink is refused (a sandbox).
// Slow: each read walks every hash bucket of the machine, some 6 ms here
// however few the sockets.
void ReadListeners(const char* table, uint16_t port, Listeners* found)
{
    FILE* file = fopen(table, "re");
    if (file == nullptr) return;
    found->readable = true;
    // A row is some 150 characters; a longer line reads as two that are
    // no rows.
    char line[512];
    while (fgets(line, sizeof line, file) != nullptr) {
        TcpTableRow row;
        if (ParseTcpTableLine(line, strlen(line), &row)) Consider(row, port, found);
    }
    fclose(file);
}

void FindListeners(int family, const char* table, uint16_t port, Listeners* found)
{
    if (AskListeners(family, port, found)) {
        found->readable = true;
        return;
    }
    ReadListeners(table, port, found);
}

// Whether one of this process's descriptors is one of these sockets;
// true when the descriptors cannot be listed.
bool OwnsOneOf(const Listeners& listeners)
{
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return true;
    bool owned = false;
    while (!owned) {
        struct dirent* entry = readdir(directory);
        if (entry == nullptr) break;
        char link[64];
        ssize_t length = readlinkat(dirfd(directory), entry->d_name, link, sizeof link);
        uint64_t inode;
        if (length <= 0 || !ParseSocketLink(link, static_cast<size_t>(length), &inode)) continue;
        for (size_t i = 0; i < listeners.count && !owned; i++) owned = listeners.inodes[i] == inode;
    }
    closedir(directory);
    return owned;
}

}  // namespace

OsSocket OsOpenStreamSocket()
{
    // A failure's -1 survives the casts: Descriptor gives -1 again, and OsCloseSocket skips it.
    return reinterpret_cast<OsSocket>(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
}

bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port, uint32_t timeout)
{
    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    memcpy(&destination.sin_addr, address, 4);
    destination.sin_port = htons(port);
    int descriptor = Descriptor(socket);
    // A listener whose queue is full and that never accepts would hold a
    // blocking connect for minutes of retried handshakes.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    if (connect(descriptor, reinterpret_cast<struct sockaddr*>(&destination),
                sizeof destination) == 0) {
        return true;
    }
    // An interrupted connect goes on in the background too; issuing it
    // again would answer EALREADY or EISCONN, so wait for it to complete.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    return WaitForConnect(descriptor, timeout);
}

void OsCloseSocket(OsSocket socket)
{
    if (Descriptor(socket) >= 0) close(Descriptor(socket));
}

// The kernel tells the listening sockets of the network namespace; the
// process's descriptors tell which are its own. A Java runtime listens on
// an IPv6 socket even for 127.0.0.1, so both families count.
bool OsProcessListensOn(uint16_t port)
{
    Listeners listeners = Listeners();
    FindListeners(AF_INET, "/proc/net/tcp", port, &listeners);
    FindListeners(AF_INET6, "/proc/net/tcp6", port, &listeners);
    if (!listeners.readable || listeners.overflowed) return true;
    if (listeners.count == 0) return false;
    return OwnsOneOf(listeners);
}
