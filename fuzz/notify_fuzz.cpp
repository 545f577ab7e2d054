// The systemd notification's two readers of outside input: the address
// that $NOTIFY_SOCKET names, over any text, and the message of any status
// record, into a buffer of any size.
//
// Input: the status record's seven fields (4 bytes each, little-endian),
// the buffer's size (2 bytes), then the $NOTIFY_SOCKET text, cut at a NUL.
#include <stddef.h>

#include "fuzz_support.h"
#include "os/posix/notify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader input(data, size);
    ServiceStatusRecord status;
    status.dwServiceType = input.Number(4);
    status.dwCurrentState = input.Number(4) % 8;
    status.dwControlsAccepted = input.Number(4);
    status.dwWin32ExitCode = input.Number(4);
    status.dwServiceSpecificExitCode = input.Number(4);
    status.dwCheckPoint = input.Number(4);
    status.dwWaitHint = input.Number(4);
    size_t bufferSize = input.Number(2) % 512;
    std::string text = input.Text();

    // The address: a path or an abstract name whole, or nothing at all.
    GuardedBlock named(text, true);
    struct sockaddr_un address;
    memset(&address, 0x5a, sizeof address);
    socklen_t length = 0;
    bool taken = NotifyAddress(named.get(), &address, &length);
    bool expected = text.size() >= 2 && (text[0] == '/' || text[0] == '@') &&
                    text.size() <= sizeof address.sun_path;
    FUZZ_CHECK(taken == expected);
    if (taken) {
        FUZZ_CHECK(address.sun_family == AF_UNIX);
        FUZZ_CHECK(length == offsetof(struct sockaddr_un, sun_path) + text.size());
        FUZZ_CHECK(length <= sizeof address);
        FUZZ_CHECK(address.sun_path[0] == (text[0] == '@' ? '\0' : '/'));
        FUZZ_CHECK(memcmp(address.sun_path + 1, text.data() + 1, text.size() - 1) == 0);
    }

    // The message: "KEY=value" lines, whole within the buffer, or none.
    GuardedBlock buffer(bufferSize);
    size_t written = FormatNotifyMessage(&status, buffer.get(), buffer.size());
    if (written == 0) return 0;
    FUZZ_CHECK(written < bufferSize && buffer.get()[written] == '\0');
    FUZZ_CHECK(strlen(buffer.get()) == written);
    std::string message(buffer.get(), written);
    size_t start = 0;
    while (start <= message.size()) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(start, end - start);
        size_t equals = line.find('=');
        FUZZ_CHECK(equals != std::string::npos && equals > 0);
        for (size_t at = 0; at < equals; at++) {
            FUZZ_CHECK((line[at] >= 'A' && line[at] <= 'Z') || line[at] == '_');
        }
        start = end + 1;
    }
    return 0;
}
