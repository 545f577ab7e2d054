// Winsock is initialised in the process by the Java runtime's networking,
// never here: a stop request before that fails as a connect would. The
// table of listeners needs no Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <stdlib.h>
#include <string.h>

#include "base/base.h"
#include "os/os.h"

namespace {

enum TableAnswer { tableUnreadable, tableWithout, tableWith };

SOCKET Handle(OsSocket socket)
{
    return static_cast<SOCKET>(reinterpret_cast<uintptr_t>(socket));
}

// The socket library keeps its own error; the seam's convention is the
// thread's last error.
bool FailWith(int error)
{
    SetLastError(static_cast<DWORD>(error));
    return false;
}

bool WaitForConnect(SOCKET socket, uint32_t timeout)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    struct timeval limit = {static_cast<long>(timeout / 1000),
                            static_cast<long>(timeout % 1000) * 1000};
    int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) return FailWith(WSAGetLastError());
    if (ready == 0) return FailWith(WSAETIMEDOUT);
    if (!FD_ISSET(socket, &failed)) return true;
    int error = 0;
    int size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return FailWith(WSAGetLastError());
    }
    return FailWith(error != 0 ? error : WSAECONNREFUSED);
}

// The listeners of one address family with their owning processes, in a
// buffer of malloc's; null when the system does not give them.
void* ReadListenerTable(ULONG family)
{
    DWORD size = 0;
    void* table = nullptr;
    // The table may grow between the two calls: a few more tries.
    for (int attempt = 0; attempt < 4; attempt++) {
        DWORD result = GetExtendedTcpTable(table, &size, FALSE, family,
                                           TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR) return table;
        free(table);
        table = nullptr;
        if (result != ERROR_INSUFFICIENT_BUFFER) return nullptr;
        table = malloc(size);
        if (table == nullptr) return nullptr;
    }
    free(table);
    return nullptr;
}

// Wine 8 gives every row the owner 0, which on Windows (the idle process)
// owns no socket: a row whose owner the system does not say counts as
// ours, so that the request is still tried.
bool OwnedBy(DWORD owner, DWORD self)
{
    return owner == self || owner == 0;
}

uint16_t PortOf(DWORD field)
{
    // The port lies in network order in the field's low two bytes.
    return ntohs(static_cast<u_short>(field & 0xffff));
}

TableAnswer ListensInIpv4(uint16_t port, DWORD self)
{
    MIB_TCPTABLE_OWNER_PID* table = static_cast<MIB_TCPTABLE_OWNER_PID*>(ReadListenerTable(AF_INET));
    if (table == nullptr) return tableUnreadable;
    TableAnswer answer = tableWithout;
    for (DWORD i = 0; i < table->dwNumEntries && answer == tableWithout; i++) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        uint8_t address[4];
        memcpy(address, &row.dwLocalAddr, 4);
        if (OwnedBy(row.dwOwningPid, self) && PortOf(row.dwLocalPort) == port &&
            ReachesLoopback(address, 4)) {
            answer = tableWith;
        }
    }
    free(table);
    return answer;
}

TableAnswer ListensInIpv6(uint16_t port, DWORD self)
{
    MIB_TCP6TABLE_OWNER_PID* table =
        static_cast<MIB_TCP6TABLE_OWNER_PID*>(ReadListenerTable(AF_INET6));
    if (table == nullptr) return tableUnreadable;
    TableAnswer answer = tableWithout;
    for (DWORD i = 0; i < table->dwNumEntries && answer == tableWithout; i++) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        if (OwnedBy(row.dwOwningPid, self) && PortOf(row.dwLocalPort) == port &&
            ReachesLoopback(row.ucLocalAddr, 16)) {
            answer = tableWith;
        }
    }
    free(table);
    return answer;
}

}  // namespace

OsSocket OsOpenStreamSocket()
{
    return reinterpret_cast<OsSocket>(static_cast<uintptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
}

bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port, uint32_t timeout)
{
    struct sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    memcpy(&destination.sin_addr, address, 4);
    destination.sin_port = htons(port);
    SOCKET handle = Handle(socket);
    // A listener whose queue is full and that never accepts would hold a
    // blocking connect for as long as the handshake is retried.
    u_long nonBlocking = 1;
    if (handle != INVALID_SOCKET) ioctlsocket(handle, FIONBIO, &nonBlocking);
    int result =
        connect(handle, reinterpret_cast<struct sockaddr*>(&destination), sizeof destination);
    if (result == 0) return true;
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return FailWith(error);
    return WaitForConnect(handle, timeout);
}

void OsCloseSocket(OsSocket socket)
{
    if (Handle(socket) != INVALID_SOCKET) closesocket(Handle(socket));
}

bool OsProcessListensOn(uint16_t port)
{
    DWORD self = GetCurrentProcessId();
    TableAnswer ipv4 = ListensInIpv4(port, self);
    if (ipv4 == tableWith) return true;
    TableAnswer ipv6 = ListensInIpv6(port, self);
    if (ipv6 == tableWith) return true;
    return ipv4 == tableUnreadable && ipv6 == tableUnreadable;
}
