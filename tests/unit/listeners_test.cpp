#include <gtest/gtest.h>

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "os/posix/listeners.h"

namespace {

struct RowCase {
    const char* line;
    bool parsed;
    const char* address;  // dotted or hex bytes; "" when not parsed
    uint16_t port;
    bool listening;
    uint64_t inode;
};

// An address's bytes as text: dotted for IPv4, hex for IPv6.
std::string Bytes(const TcpTableRow& row)
{
    std::string text;
    char part[8];
    for (size_t i = 0; i < row.addressLength; i++) {
        if (row.addressLength == 4) {
            snprintf(part, sizeof part, i == 0 ? "%u" : ".%u", row.address[i]);
        } else {
            snprintf(part, sizeof part, "%02x", row.address[i]);
        }
        text += part;
    }
    return text;
}

// Rows as a little-endian kernel prints them (the words in the machine's
// own order), the heading, and what no kernel writes.
const RowCase kRows[] = {
    {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
     "timeout inode\n",
     false, "", 0, false, 0},
    {"   0: 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
     "0 123456 1 0000000000000000 100 0 0 10 0\n",
     true, "127.0.0.1", 8375, true, 123456},
    {"  12: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
     "0 17 1 0000000000000000 100 0 0 10 0",
     true, "0.0.0.0", 22, true, 17},
    {"   3: 0100007F:B0E2 0100007F:20B7 01 00000000:00000000 00:00000000 00000000  1000        "
     "0 99 3 0000000000000000 20 4 30 10 -1\n",
     true, "127.0.0.1", 45282, false, 99},
    {"   4: 0100007F:20B7 0100007F:C350 06 00000000:00000000 03:00001770 00000000     0        "
     "0 0 3 0000000000000000\n",
     true, "127.0.0.1", 8375, false, 0},
    {"   0: 0000000000000000FFFF00000100007F:20B7 00000000000000000000000000000000:0000 0A "
     "00000000:00000000 00:00000000 00000000  1000        0 4242 1 0000000000000000 100 0 0 10 0\n",
     true, "00000000000000000000ffff7f000001", 8375, true, 4242},
    {"   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
     "00000000:00000000 00:00000000 00000000     0        0 8080 1 0000000000000000 100 0 0 10 0\n",
     true, "00000000000000000000000000000000", 8080, true, 8080},
    {"   0: 0100007F:20B7 00000000:0000 0a 00000000:00000000 00:00000000 00000000 1000 0 7\n",
     true, "127.0.0.1", 8375, true, 7},
    {"", false, "", 0, false, 0},
    {"   0:", false, "", 0, false, 0},
    {"   0: 0100007F:20B7", false, "", 0, false, 0},
    {"   0: 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0\n",
     false, "", 0, false, 0},
    {"   0: 0100007G:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7\n",
     false, "", 0, false, 0},
    {"   0: 100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7\n",
     false, "", 0, false, 0},
    {"   0: 0100007F:20B70 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7\n",
     false, "", 0, false, 0},
    {"   0: 0100007F20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7\n",
     false, "", 0, false, 0},
    {"   0: 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 -7\n",
     false, "", 0, false, 0},
    {"   0: 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 "
     "99999999999999999999\n",
     false, "", 0, false, 0},
    {"0 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7\n",
     false, "", 0, false, 0},
};

TEST(ListenersTest, EachRowOfTheTablesIsReadOrRefused)
{
    for (const RowCase& row : kRows) {
        TcpTableRow parsed;
        bool ok = ParseTcpTableLine(row.line, strlen(row.line), &parsed);
        ASSERT_EQ(ok, row.parsed) << row.line;
        if (!ok) continue;
        EXPECT_EQ(Bytes(parsed), row.address) << row.line;
        EXPECT_EQ(parsed.port, row.port) << row.line;
        EXPECT_EQ(parsed.listening, row.listening) << row.line;
        EXPECT_EQ(parsed.inode, row.inode) << row.line;
    }
}

// Only the line's own length is read: no NUL needed at its end.
TEST(ListenersTest, NothingPastTheGivenLengthIsRead)
{
    const char text[] =
        "   0: 0100007F:20B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 "
        "123456789";
    TcpTableRow parsed;
    ASSERT_TRUE(ParseTcpTableLine(text, sizeof text - 1 - 3, &parsed));
    EXPECT_EQ(parsed.inode, 123456u);
}

TEST(ListenersTest, ASocketLinkNamesItsInode)
{
    static const struct {
        const char* text;
        bool parsed;
        uint64_t inode;
    } rows[] = {
        {"socket:[123456]", true, 123456}, {"socket:[0]", true, 0},
        {"socket:[]", false, 0},           {"socket:[12", false, 0},
        {"pipe:[123456]", false, 0},       {"/dev/null", false, 0},
        {"socket:[12a]", false, 0},        {"anon_inode:[eventfd]", false, 0},
    };
    for (const auto& row : rows) {
        uint64_t inode = 77;
        EXPECT_EQ(ParseSocketLink(row.text, strlen(row.text), &inode), row.parsed) << row.text;
        if (row.parsed) {
            EXPECT_EQ(inode, row.inode) << row.text;
        }
    }
}

TEST(ListenersTest, OnlyLoopbackAndTheWildcardsReachLoopback)
{
    static const struct {
        uint8_t address[16];
        size_t length;
        bool reaches;
    } rows[] = {
        {{127, 0, 0, 1}, 4, true},
        {{0, 0, 0, 0}, 4, true},
        {{127, 0, 0, 2}, 4, false},
        {{192, 168, 1, 5}, 4, false},
        {{}, 16, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, 16, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0}, 16, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}, 16, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 16, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, 16, false},
        {{127, 0, 0, 1}, 8, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReachesLoopback(row.address, row.length), row.reaches)
            << static_cast<int>(row.address[0]) << " length " << row.length;
    }
}


// A datagram of the socket-diagnosis netlink: the messages given, each a
// row with its header, and an end message when asked.
struct DiagSocket {
    uint8_t family;
    uint8_t state;
    uint16_t port;
    uint8_t address[16];
    uint32_t inode;
};

std::vector<uint8_t> Datagram(const std::vector<DiagSocket>& sockets, bool done,
                              size_t cutLast = 0)
{
    std::vector<uint8_t> bytes;
    for (const DiagSocket& socket : sockets) {
        struct {
            struct nlmsghdr header;
            struct inet_diag_msg message;
        } part;
        memset(&part, 0, sizeof part);
        part.header.nlmsg_len = sizeof part;
        part.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        part.message.idiag_family = socket.family;
        part.message.idiag_state = socket.state;
        part.message.id.idiag_sport = htons(socket.port);
        memcpy(part.message.id.idiag_src, socket.address, sizeof socket.address);
        part.message.idiag_inode = socket.inode;
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&part);
        bytes.insert(bytes.end(), raw, raw + sizeof part);
    }
    if (done) {
        struct nlmsghdr end;
        memset(&end, 0, sizeof end);
        end.nlmsg_len = NLMSG_LENGTH(sizeof(int));
        end.nlmsg_type = NLMSG_DONE;
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&end);
        bytes.insert(bytes.end(), raw, raw + sizeof end);
        bytes.insert(bytes.end(), sizeof(int), 0);
    }
    bytes.resize(bytes.size() - cutLast);
    return bytes;
}

void Keep(const TcpTableRow& row, void* rows)
{
    static_cast<std::vector<TcpTableRow>*>(rows)->push_back(row);
}

TEST(ListenersTest, TheNetlinkDumpGivesEachSocketsRowAndItsEnd)
{
    const DiagSocket v4 = {AF_INET, 10, 8375, {127, 0, 0, 1}, 4242};
    const DiagSocket v6 = {AF_INET6, 10, 8080, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, 77};
    const DiagSocket other = {AF_INET, 1, 40000, {10, 0, 0, 2}, 0};
    static const struct {
        const char* name;
        bool first, second, third, done;
        size_t cut;
        DiagDump answer;
        size_t rows;
    } cases[] = {
        {"three rows, more to come", true, true, true, false, 0, diagMore, 3},
        {"two rows and the end", true, true, false, true, 0, diagDone, 2},
        {"only the end", false, false, false, true, 0, diagDone, 0},
        {"nothing", false, false, false, false, 0, diagMore, 0},
        {"a message cut short", true, true, false, false, 8, diagFailed, 1},
        {"a header cut short", true, false, false, false, 60, diagFailed, 0},
    };
    for (const auto& row : cases) {
        std::vector<DiagSocket> sockets;
        if (row.first) sockets.push_back(v4);
        if (row.second) sockets.push_back(v6);
        if (row.third) sockets.push_back(other);
        std::vector<uint8_t> bytes = Datagram(sockets, row.done, row.cut);
        std::vector<TcpTableRow> rows;
        EXPECT_EQ(ReadDiagDatagram(bytes.data(), bytes.size(), Keep, &rows), row.answer) << row.name;
        ASSERT_EQ(rows.size(), row.rows) << row.name;
        if (rows.size() >= 2) {
            EXPECT_EQ(rows[0].addressLength, 4u);
            EXPECT_EQ(rows[0].port, 8375);
            EXPECT_TRUE(rows[0].listening);
            EXPECT_EQ(rows[0].inode, 4242u);
            EXPECT_TRUE(ReachesLoopback(rows[0].address, rows[0].addressLength));
            EXPECT_EQ(rows[1].addressLength, 16u);
            EXPECT_EQ(rows[1].port, 8080);
            EXPECT_TRUE(ReachesLoopback(rows[1].address, rows[1].addressLength));
        }
        if (rows.size() == 3) {
            EXPECT_FALSE(rows[2].listening);
        }
    }
}

TEST(ListenersTest, AnErrorMessageEndsTheDumpAsAFailure)
{
    struct {
        struct nlmsghdr header;
        struct nlmsgerr error;
    } answer;
    memset(&answer, 0, sizeof answer);
    answer.header.nlmsg_len = sizeof answer;
    answer.header.nlmsg_type = NLMSG_ERROR;
    answer.error.error = -EPERM;
    std::vector<TcpTableRow> rows;
    EXPECT_EQ(ReadDiagDatagram(reinterpret_cast<const uint8_t*>(&answer), sizeof answer, Keep, &rows),
              diagFailed);
    struct nlmsghdr tooLong;
    memset(&tooLong, 0, sizeof tooLong);
    tooLong.nlmsg_len = 4096;
    tooLong.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    EXPECT_EQ(ReadDiagDatagram(reinterpret_cast<const uint8_t*>(&tooLong), sizeof tooLong, Keep, &rows),
              diagFailed);
    EXPECT_TRUE(rows.empty());
}

}  // namespace
