// The whole configuration: any INI text beside an executable of any path,
// under both systems' rules, through ReadServiceConfig on the fake system.
//
// Input: one byte for the system ('w' Windows, anything else POSIX), the
// executable's path up to a line end, then the INI file's bytes.
#include <sanitizer/lsan_interface.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/profile_reader.h"
#include "fuzz_support.h"
#include "unit/fake_os.h"

namespace {

const char kStopPortPrefix[] = "-Dservice.stop.port=";

// The param count ReadServiceConfig must settle on: the file's value,
// clamped to 0..100, or none when the INI file cannot be named (either
// path past the limit in bytes or in characters as the system counts); -1
// when the value names a variable.
int ExpectedParams(const std::string& executable, const std::string& ini, OsKind kind,
                   std::string* iniPath)
{
    iniPath->clear();
    if (executable.empty() || executable.size() >= kModulePathSize) return 0;
    if (memchr(executable.data(), '\0', executable.size()) != nullptr) return 0;
    if (OsTextCharacters(executable.c_str()) > kModulePathCharacters) return 0;
    char path[kModulePathSize];
    memcpy(path, executable.c_str(), executable.size() + 1);
    if (!IniPathFromExecutable(path, sizeof path, kind)) return 0;
    if (OsTextCharacters(path) > kModulePathCharacters) return 0;
    *iniPath = path;
    char written[64];
    ProfileReadString(ini.data(), ini.size(), "java", "params", "", written, sizeof written);
    // A count that names a variable is the environment's to settle.
    if (strchr(written, '%') != nullptr) return -1;
    uint32_t params = ProfileReadInt(ini.data(), ini.size(), "java", "params", 0);
    if (params <= static_cast<uint32_t>(kMaxParams)) return static_cast<int>(params);
    // Past the range: none for a negative text, else all 100.
    return written[0] == '-' ? 0 : kMaxParams;
}

// The value the reader gives for the key, whole: with room for the whole
// file, nothing can be cut. The default when there is no INI file to name.
std::string WholeValue(const std::string& ini, bool named, const char* section, const char* key,
                       const char* defaultText)
{
    if (!named) return defaultText;
    std::vector<char> buffer(ini.size() + strlen(defaultText) + 3);
    ProfileReadString(ini.data(), ini.size(), section, key, defaultText, buffer.data(),
                      static_cast<uint32_t>(buffer.size()));
    return buffer.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DiscardProgramOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader input(data, size);
    OsKind kind = input.Number(1) == 'w' ? osWindows : osPosix;
    std::string executable = input.Line();
    std::string ini = input.Rest();

    ResetFakeOs();
    ResetSharedState();
    fakeOs.kind = kind;
    fakeOs.executablePath = executable.substr(0, executable.find('\0'));
    std::string iniPath;
    int params = ExpectedParams(fakeOs.executablePath, ini, kind, &iniPath);
    if (!iniPath.empty()) fakeOs.files[iniPath] = ini;

    // The entry's own vector, with a command word that must be dropped.
    GuardedBlock program(fakeOs.executablePath.empty() ? "tether" : fakeOs.executablePath, true);
    char command[] = "-debug";
    char* entry[3] = {program.get(), command, nullptr};
    int argc = 2;
    char** argv = entry;
    // The text store is kept until the process ends, by design: it is not
    // this run's leak.
    __lsan_disable();
    ReadServiceConfig(&argc, &argv);
    __lsan_enable();
    FUZZ_CHECK(HeapBlock(argv));

    FUZZ_CHECK(params < 0 ? argc >= 2 && argc <= kMaxParams + 2 : argc == params + 2);
    FUZZ_CHECK(argv[argc] == nullptr);
    FUZZ_CHECK(argv[0] == entry[0]);
    FUZZ_CHECK(strncmp(argv[1], kStopPortPrefix, sizeof kStopPortPrefix - 1) == 0);
    FUZZ_CHECK(strcmp(argv[1] + sizeof kStopPortPrefix - 1, serviceConfig.stopPortText) == 0);

    // Every value whole, however long, as the reader gives it, expanded
    // in the environment that [env] left.
    bool named = !iniPath.empty();
    char folder[kModulePathSize] = "";
    if (named) DirectoryOfPath(iniPath.c_str(), folder, sizeof folder, kind);
    auto expanded = [&](const char* section, const char* key, const char* defaultText) {
        std::string whole = WholeValue(ini, named, section, key, defaultText);
        __lsan_disable();
        std::string value = ExpandValue(whole.c_str(), folder, kind);
        __lsan_enable();
        return value;
    };
    FUZZ_CHECK(expanded("service", "appname", "appname") == serviceConfig.appName);
    FUZZ_CHECK(expanded("service", "servicename", "servicename") == serviceConfig.serviceName);
    FUZZ_CHECK(expanded("service", "displayname", "displayname") == serviceConfig.displayName);
    FUZZ_CHECK(expanded("service", "stopport", "8375") == serviceConfig.stopPortText);
    for (int i = 2; i < argc; i++) {
        char key[8];
        ParamKeyName(i - 2, key);
        FUZZ_CHECK(expanded("java", key, "") == argv[i]);
    }

    // Kept until the process ends in the program; released here.
    if (HeapBlock(argv[1])) free(argv[1]);
    free(argv);
    // Nothing of this run may outlive it: libFuzzer's leak check counts.
    ResetFakeOs();
    ResetSharedState();
    return 0;
}
