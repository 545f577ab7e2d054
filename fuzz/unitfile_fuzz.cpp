// The unit file that -install writes, over any settings: whatever it
// writes holds each value as systemd reads it back, and no line end inside
// a value or backslash at a line's end; it refuses exactly what it cannot
// write so.
//
// Input: flags (1 byte: bits 0-2 the account, bit 3 a description, bit 4
// a user name), the restart and stop timeout seconds (2 bytes each), the
// buffer's size (2 bytes), then texts cut at NULs: the display name, the
// description, the executable's path, the working directory, the user,
// and each text after those a dependency.
#include <map>
#include <vector>

#include "base/base.h"
#include "fuzz_support.h"
#include "os/posix/unit_file.h"

namespace {

const char* const kKeys[] = {"Description", "After",   "Requires",   "Type",
                             "ExecStart",   "WorkingDirectory", "TimeoutStopSec", "Restart",
                             "RestartSec",  "DynamicUser", "User",   "WantedBy"};

std::string Unescaped(const std::string& value, bool commandLine)
{
    std::string text;
    for (size_t at = 0; at < value.size(); at++) {
        if (value[at] == '%') {
            FUZZ_CHECK(at + 1 < value.size() && value[at + 1] == '%');
            at++;
        } else if (commandLine && value[at] == '\\') {
            FUZZ_CHECK(at + 1 < value.size());
            at++;
        } else {
            // A bare quote would end the quoted command line.
            FUZZ_CHECK(!commandLine || value[at] != '"');
        }
        text += value[at];
    }
    return text;
}

const size_t kMostDependencies = 20;

// A dependency systemd reads back as written: a word of the list, which
// blanks would split; a unit file text.
bool IsDependencyText(const std::string& name)
{
    return !name.empty() && name.find(' ') == std::string::npos && IsUnitFileText(name.c_str());
}

// The unit a dependency names: a name without a unit type is a service's.
std::string UnitNamed(const std::string& name)
{
    static const char* const kTypes[] = {".service", ".socket", ".target", ".mount",
                                         ".automount", ".swap", ".device", ".path",
                                         ".timer", ".slice", ".scope"};
    for (const char* type : kTypes) {
        size_t length = strlen(type);
        if (name.size() > length && name.compare(name.size() - length, length, type) == 0) {
            return name;
        }
    }
    return name + ".service";
}

// The names of an After= or Requires= line, as systemd splits it.
std::vector<std::string> Words(const std::string& value)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(' ', start);
        if (end == std::string::npos) end = value.size();
        words.push_back(Unescaped(value.substr(start, end - start), false));
        start = end + 1;
    }
    return words;
}

// The settings as systemd reads the text: one per line, each key once.
std::map<std::string, std::string> Read(const std::string& text)
{
    std::map<std::string, std::string> settings;
    size_t start = 0;
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        for (char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        FUZZ_CHECK(line.empty() || line.back() != '\\');
        if (line.empty() || line[0] == '#' || line == "[Unit]" || line == "[Service]" ||
            line == "[Install]") {
            continue;
        }
        size_t equals = line.find('=');
        FUZZ_CHECK(equals != std::string::npos);
        std::string key = line.substr(0, equals);
        bool known = false;
        for (const char* name : kKeys) known = known || key == name;
        FUZZ_CHECK(known && settings.count(key) == 0);
        settings[key] = line.substr(equals + 1);
    }
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader input(data, size);
    uint32_t flags = input.Number(1);
    ServiceInstallSettings settings = {};
    settings.account = static_cast<ServiceAccount>((flags & 7) % 5);
    settings.restartSeconds = input.Number(2);
    settings.stopTimeoutSeconds = input.Number(2);
    size_t bufferSize = input.Number(2);
    std::string displayName = input.Text();
    std::string description = input.Text();
    std::string executable = input.Text();
    std::string workDir = input.Text();
    std::string user = input.Text();
    std::vector<std::string> dependencies;
    while (!input.AtEnd() && dependencies.size() < kMostDependencies) {
        dependencies.push_back(input.Text());
    }
    std::vector<const char*> names;
    for (const std::string& name : dependencies) names.push_back(name.c_str());
    names.push_back(nullptr);
    settings.serviceName = "svc";
    settings.displayName = displayName.c_str();
    settings.description = (flags & 8) != 0 ? description.c_str() : nullptr;
    settings.executablePath = executable.c_str();
    settings.workDir = workDir.c_str();
    settings.userName = (flags & 16) != 0 ? user.c_str() : nullptr;
    settings.dependencies = dependencies.empty() ? nullptr : names.data();

    GuardedBlock buffer(bufferSize);
    bool written = FormatUnitFile(&settings, buffer.get(), buffer.size());
    bool texts = IsUnitFileText(settings.displayName) && IsUnitFileText(settings.executablePath) &&
                 IsUnitFileText(settings.workDir) &&
                 (settings.description == nullptr || IsUnitFileText(settings.description));
    for (const std::string& name : dependencies) texts = texts && IsDependencyText(name);
    bool account = settings.account == accountLocalSystem || settings.account == accountVirtual ||
                   (settings.account == accountUser && settings.userName != nullptr &&
                    IsLinuxUserName(settings.userName));
    if (!written) {
        // Refused for a value, the account, or a buffer too small for it.
        if (texts && account) {
            GuardedBlock roomy(bufferSize + 65536);
            FUZZ_CHECK(FormatUnitFile(&settings, roomy.get(), roomy.size()));
            FUZZ_CHECK(strlen(roomy.get()) >= bufferSize);
        }
        return 0;
    }
    FUZZ_CHECK(texts && account);
    FUZZ_CHECK(buffer.Terminated());
    std::map<std::string, std::string> read = Read(buffer.get());
    std::string shown = displayName;
    if (settings.description != nullptr) shown += " - " + description;
    FUZZ_CHECK(Unescaped(read["Description"], false) == shown);
    FUZZ_CHECK(Unescaped(read["WorkingDirectory"], false) == workDir);
    const std::string& command = read["ExecStart"];
    FUZZ_CHECK(command.size() >= 2 && command.front() == '"' && command.back() == '"');
    FUZZ_CHECK(Unescaped(command.substr(1, command.size() - 2), true) == executable);
    FUZZ_CHECK(read.count("User") == (settings.account == accountUser ? 1u : 0u));
    // Each dependency once in each line, in order, as the unit it names.
    FUZZ_CHECK(read.count("After") == (dependencies.empty() ? 0u : 1u));
    FUZZ_CHECK(read.count("Requires") == read.count("After"));
    if (!dependencies.empty()) {
        std::vector<std::string> units;
        for (const std::string& name : dependencies) units.push_back(UnitNamed(name));
        FUZZ_CHECK(Words(read["After"]) == units);
        FUZZ_CHECK(Words(read["Requires"]) == units);
    }
    return 0;
}
