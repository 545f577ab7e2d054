// The reader of systemctl's answer to -status (`systemctl show` lines),
// over any text: the status record that it gives holds the service
// manager's own values only, and the numbers systemd wrote, or 0.
//
// Input: the answer's bytes, cut at the first NUL as the reader's buffer is.
#include "fuzz_support.h"
#include "os/posix/unit_file.h"

namespace {

// The value of the first "key=" line, as systemctl prints it; false when
// there is none.
bool Property(const std::string& text, const std::string& key, std::string* value)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=') {
            *value = line.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

// The digits a value starts with as a number; 0 when none, or when they
// stand for more than 32 bits hold.
uint32_t Number(const std::string& text, const std::string& key)
{
    std::string value;
    if (!Property(text, key, &value)) return 0;
    uint64_t number = 0;
    for (char c : value.substr(0, 31)) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<uint32_t>(c - '0');
        if (number > 0xffffffffu) return 0;
    }
    return static_cast<uint32_t>(number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    GuardedBlock answer(text, true);
    ServiceStatusRecord status = {};
    uint32_t processId = 0;
    bool read = ParseUnitStatus(answer.get(), &status, &processId);
    std::string active;
    FUZZ_CHECK(read == (Property(text, "ActiveState", &active) && !active.empty()));
    if (!read) return 0;
    uint32_t state = status.dwCurrentState;
    FUZZ_CHECK(state == kServiceStopped || state == kServiceStartPending ||
               state == kServiceStopPending || state == kServiceRunning);
    uint32_t code = status.dwWin32ExitCode;
    FUZZ_CHECK(code == kNoError || code == kErrorServiceSpecificError || code == 1);
    FUZZ_CHECK(processId == Number(text, "MainPID"));
    if (code == kErrorServiceSpecificError) {
        uint32_t exitStatus = Number(text, "ExecMainStatus");
        FUZZ_CHECK(status.dwServiceSpecificExitCode == exitStatus ||
                   status.dwServiceSpecificExitCode == 128 + exitStatus);
    } else {
        FUZZ_CHECK(status.dwServiceSpecificExitCode == 0);
    }
    return 0;
}
