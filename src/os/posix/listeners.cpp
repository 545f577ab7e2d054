#include "os/posix/listeners.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <string.h>

namespace {

// The next field of blank-separated text: its start and length, 0 at the end.
size_t NextField(const char** cursor, const char* end, const char** field)
{
    const char* c = *cursor;
    while (c < end && (*c == ' ' || *c == '\t')) c++;
    *field = c;
    while (c < end && *c != ' ' && *c != '\t' && *c != '\n') c++;
    *cursor = c;
    return static_cast<size_t>(c - *field);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseHex(const char* text, size_t length, uint32_t* value)
{
    if (length == 0 || length > 8) return false;
    uint32_t number = 0;
    for (size_t i = 0; i < length; i++) {
        int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    *value = number;
    return true;
}

// "0100007F:20B7" or 32 hex digits, a colon and the port.
bool ParseAddress(const char* text, size_t length, TcpTableRow* row)
{
    const char* colon = static_cast<const char*>(memchr(text, ':', length));
    if (colon == nullptr) return false;
    size_t digits = static_cast<size_t>(colon - text);
    if (digits != 8 && digits != 32) return false;
    for (size_t word = 0; word < digits / 8; word++) {
        uint32_t value;
        if (!ParseHex(text + word * 8, 8, &value)) return false;
        memcpy(row->address + word * 4, &value, 4);
    }
    row->addressLength = digits / 2;
    uint32_t port;
    size_t portDigits = length - digits - 1;
    if (portDigits != 4 || !ParseHex(colon + 1, portDigits, &port)) return false;
    row->port = static_cast<uint16_t>(port);
    return true;
}

bool ParseDecimal(const char* text, size_t length, uint64_t* value)
{
    if (length == 0 || length > 19) return false;
    uint64_t number = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    *value = number;
    return true;
}

}  // namespace

bool ParseTcpTableLine(const char* line, size_t length, TcpTableRow* row)
{
    // Fields: slot, local address, remote address, state, queues, timer,
    // retransmits, uid, timeout, inode.
    const char* cursor = line;
    const char* end = line + length;
    const char* field;
    size_t size = NextField(&cursor, end, &field);
    if (size < 2 || field[size - 1] != ':') return false;
    *row = TcpTableRow();
    if (!ParseAddress(field, NextField(&cursor, end, &field), row)) return false;
    NextField(&cursor, end, &field);
    uint32_t state;
    if (!ParseHex(field, NextField(&cursor, end, &field), &state)) return false;
    // The kernel's TCP_LISTEN.
    row->listening = state == 0x0A;
    for (int skipped = 0; skipped < 5; skipped++) {
        if (NextField(&cursor, end, &field) == 0) return false;
    }
    return ParseDecimal(field, NextField(&cursor, end, &field), &row->inode);
}

DiagDump ReadDiagDatagram(const uint8_t* data, size_t size, DiagRowVisitor visit, void* context)
{
    size_t offset = 0;
    while (size - offset >= sizeof(struct nlmsghdr)) {
        struct nlmsghdr header;
        memcpy(&header, data + offset, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - offset) return diagFailed;
        if (header.nlmsg_type == NLMSG_DONE) return diagDone;
        if (header.nlmsg_type == NLMSG_ERROR) return diagFailed;
        struct inet_diag_msg message;
        if (header.nlmsg_len - sizeof header < sizeof message) return diagFailed;
        memcpy(&message, data + offset + NLMSG_HDRLEN, sizeof message);
        TcpTableRow row = TcpTableRow();
        row.addressLength = message.idiag_family == AF_INET6 ? 16 : 4;
        memcpy(row.address, message.id.idiag_src, row.addressLength);
        row.port = ntohs(message.id.idiag_sport);
        row.listening = message.idiag_state == 10;
        row.inode = message.idiag_inode;
        visit(row, context);
        // The last message of a datagram may lack its padding.
        size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= size - offset) return diagMore;
        offset += step;
    }
    return offset == size ? diagMore : diagFailed;
}

bool ParseSocketLink(const char* text, size_t length, uint64_t* inode)
{
    static const char kPrefix[] = "socket:[";
    const size_t prefix = sizeof kPrefix - 1;
    if (length < prefix + 2 || memcmp(text, kPrefix, prefix) != 0 || text[length - 1] != ']') {
        return false;
    }
    return ParseDecimal(text + prefix, length - prefix - 1, inode);
}
