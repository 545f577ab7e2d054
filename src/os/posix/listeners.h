// Who listens where, as Linux tells it through its socket-diagnosis
// netlink, in /proc/net/tcp and /proc/net/tcp6, and in the links of
// /proc/self/fd: pure rules on bytes, for the unit tests and the fuzzer.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One socket's row of either table.
struct TcpTableRow {
    uint8_t address[16];   // the local address, network order
    size_t addressLength;  // 4 (tcp) or 16 (tcp6)
    uint16_t port;         // the local port
    bool listening;        // in the listening state
    uint64_t inode;        // the socket's inode; 0 for one that has none
};

// Reads one line of either table:
//   "  0: 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000
//    00000000  1000        0 123456 1 ..."
// false for the heading and for any line not in that form. Each address
// word is the kernel's 32-bit value in the machine's own order, as it
// prints it.
bool ParseTcpTableLine(const char* line, size_t length, TcpTableRow* row);

// What one datagram of a socket-diagnosis dump holds: more to come, the
// end of the dump, or a failure (an error message, or bytes in no
// message's form).
enum DiagDump { diagMore, diagDone, diagFailed };
typedef void (*DiagRowVisitor)(const TcpTableRow& row, void* context);
// Calls visit with each socket's row of the datagram, in order.
DiagDump ReadDiagDatagram(const uint8_t* data, size_t size, DiagRowVisitor visit, void* context);

// The inode that a descriptor's link text "socket:[123456]" names; false
// for any other text.
bool ParseSocketLink(const char* text, size_t length, uint64_t* inode);
