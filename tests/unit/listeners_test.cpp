#include <gtest/gtest.h>

#include <string.h>

#include <string>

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

}  // namespace
