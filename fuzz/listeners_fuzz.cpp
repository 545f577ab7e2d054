// The readers of the socket tables over any bytes: the input as one line
// of /proc/net/tcp, as a descriptor's link text, and as one datagram of a
// socket-diagnosis dump, each in a block the sanitizer guards exactly.
#include "fuzz_support.h"
#include "os/posix/listeners.h"

namespace {

void CheckRow(const TcpTableRow& row, void* rows)
{
    FUZZ_CHECK(row.addressLength == 4 || row.addressLength == 16);
    ++*static_cast<size_t*>(rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // malloc's blocks are aligned for any message header.
    uint8_t* block = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (size > 0) memcpy(block, data, size);
    const char* text = reinterpret_cast<const char*>(block);

    TcpTableRow row;
    if (ParseTcpTableLine(text, size, &row)) {
        FUZZ_CHECK(row.addressLength == 4 || row.addressLength == 16);
    }
    uint64_t inode = 0;
    ParseSocketLink(text, size, &inode);

    size_t rows = 0;
    DiagDump dump = ReadDiagDatagram(block, size, CheckRow, &rows);
    FUZZ_CHECK(dump == diagMore || dump == diagDone || dump == diagFailed);
    // Each row takes a header and a message of its own.
    FUZZ_CHECK(rows * 88 <= size);
    free(block);
    return 0;
}
