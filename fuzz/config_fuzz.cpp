// The whole configuration: any INI text beside an executable of any path,
// under both systems' rules, through ReadServiceConfig on the fake system.
//
// Input: one byte for the system ('w' Windows, anything else POSIX), the
// executable's path up to a line end, then the INI file's bytes.
#include "config/config.h"
#include "os/posix/profile_reader.h"
#include "fuzz_support.h"
#include "unit/fake_os.h"

namespace {

const char kStopPortPrefix[] = "-Dservice.stop.port=";

// The param count ReadServiceConfig must settle on: the file's value,
// clamped to 0..100, or none when the INI file cannot be named.
int ExpectedParams(const std::string& executable, const std::string& ini, OsKind kind,
                   std::string* iniPath)
{
    iniPath->clear();
    if (executable.empty() || executable.size() >= kModulePathSize) return 0;
    if (memchr(executable.data(), '\0', executable.size()) != nullptr) return 0;
    char path[kModulePathSize];
    memcpy(path, executable.c_str(), executable.size() + 1);
    if (!IniPathFromExecutable(path, sizeof path, kind)) return 0;
    *iniPath = path;
    int params = static_cast<int>(ProfileReadInt(ini.data(), ini.size(), "java", "params", 0));
    return params < 0 ? 0 : params > kMaxParams ? kMaxParams : params;
}

// A stored value: inside the block with its NUL, or the empty text.
void CheckStored(const char* value, const char* block)
{
    FUZZ_CHECK(value != nullptr);
    if (!Inside(value, block, kConfigTextSize)) {
        FUZZ_CHECK(value[0] == '\0');
        return;
    }
    FUZZ_CHECK(memchr(value, '\0', block + kConfigTextSize - value) != nullptr);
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
    ReadServiceConfig(&argc, &argv);

    const char* block = serviceConfig.appName;
    FUZZ_CHECK(HeapBlock(block));
    FUZZ_CHECK(__sanitizer_get_allocated_size(block) == kConfigTextSize);
    FUZZ_CHECK(HeapBlock(argv));

    FUZZ_CHECK(argc == params + 2);
    FUZZ_CHECK(argv[argc] == nullptr);
    FUZZ_CHECK(argv[0] == entry[0]);
    FUZZ_CHECK(strncmp(argv[1], kStopPortPrefix, sizeof kStopPortPrefix - 1) == 0);
    FUZZ_CHECK(strcmp(argv[1] + sizeof kStopPortPrefix - 1, serviceConfig.stopPortText) == 0);

    // The values, back to back in reading order; once the block is full,
    // the empty text.
    const char* values[4 + kMaxParams];
    int count = 0;
    values[count++] = serviceConfig.appName;
    values[count++] = serviceConfig.serviceName;
    values[count++] = serviceConfig.displayName;
    values[count++] = serviceConfig.stopPortText;
    for (int i = 2; i < argc; i++) values[count++] = argv[i];
    const char* next = block;
    for (int i = 0; i < count; i++) {
        CheckStored(values[i], block);
        if (!Inside(values[i], block, kConfigTextSize)) continue;
        FUZZ_CHECK(values[i] == next);
        next = values[i] + strlen(values[i]) + 1;
    }
    FUZZ_CHECK(next <= block + kConfigTextSize);

    // Kept until the process ends in the program; released here.
    if (HeapBlock(argv[1])) free(argv[1]);
    free(const_cast<char*>(block));
    free(argv);
    // Nothing of this run may outlive it: libFuzzer's leak check counts.
    ResetFakeOs();
    ResetSharedState();
    return 0;
}
