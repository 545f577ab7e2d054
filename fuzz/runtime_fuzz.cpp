// The runtime location's rules over any executable path, registry value
// (type, size and bytes, with or without a terminating zero), JAVA_HOME
// text and VM kind, under both systems' rules, on the fake system.
//
// Input: flags (2 bytes, see the k* bits below), the buffer size for the
// direct registry read (2 bytes), the types of CurrentVersion, JavaHome
// and MicroVersion (1 byte each), then seven fields, each a length
// (2 bytes, little-endian) and its bytes: executable path, JAVA_HOME,
// CurrentVersion data, JavaHome data, MicroVersion data, VM kind, and a
// text to compose a path from.
#include "fuzz_support.h"
#include "launcher/launcher_private.h"
#include "unit/fake_os.h"

namespace {

const uint32_t kWindows = 1 << 0;
const uint32_t kAppMarker = 1 << 1;
const uint32_t kPrivateMarker = 1 << 2;
const uint32_t kHomeMarkers = 1 << 3;
const uint32_t kDefaultRuntimeMarker = 1 << 4;
const uint32_t kLibraries = 1 << 5;
const uint32_t kExportsCreate = 1 << 6;
const uint32_t kExportsDefaults = 1 << 7;
const uint32_t kTrace = 1 << 8;
const uint32_t kJavaHomeSet = 1 << 9;
const uint32_t kKindShift = 10;  // 2 bits: none, hotspot, classic, the text
const uint32_t kTopKey = 1 << 12;
const uint32_t kVersionKey = 1 << 13;

const char kTopKeyPath[] = "Software\\JavaSoft\\Java Runtime Environment";
const char kDefaultRuntime[] = "/usr/lib/jvm/default-java";

// JAVA_HOME lives in this buffer, so that setting it allocates nothing.
char javaHomeVariable[1024];

std::string Format(const char* format, const std::string& a, const std::string& b = "")
{
    int length = snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(static_cast<size_t>(length), '\0');
    snprintf(&text[0], text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

std::string CutAtNul(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

// Two cuts at the separator, as an application home is found.
std::string AppHomeOf(const std::string& executable, char separator)
{
    size_t last = executable.rfind(separator);
    if (last == std::string::npos || last == 0) return std::string();
    size_t before = executable.rfind(separator, last - 1);
    return before == std::string::npos ? std::string() : executable.substr(0, before);
}

// A true result leaves a NUL-terminated text inside the block.
void CheckText(bool result, const GuardedBlock& block)
{
    if (result) FUZZ_CHECK(block.size() > 0 && block.Terminated());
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
    uint32_t flags = input.Number(2);
    uint32_t readSize = input.Number(2) % 600;
    uint32_t versionType = input.Number(1);
    uint32_t homeType = input.Number(1);
    uint32_t microType = input.Number(1);
    std::string executable = input.Bytes();
    std::string javaHome = CutAtNul(input.Bytes());
    std::string version = input.Bytes();
    std::string registryHome = input.Bytes();
    std::string micro = input.Bytes();
    std::string kindText = CutAtNul(input.Bytes());
    std::string composed = CutAtNul(input.Bytes());

    ResetFakeOs();
    ResetSharedState();
    OsKind kind = (flags & kWindows) != 0 ? osWindows : osPosix;
    const RuntimeLayout& layout = *RuntimeLayoutFor(kind);
    fakeOs.kind = kind;
    fakeOs.executablePath = CutAtNul(executable);
    traceEnabled = (flags & kTrace) != 0;

    if ((flags & kJavaHomeSet) != 0) {
        snprintf(javaHomeVariable, sizeof javaHomeVariable, "JAVA_HOME=%s", javaHome.c_str());
        putenv(javaHomeVariable);
    } else {
        unsetenv("JAVA_HOME");
    }

    if ((flags & kTopKey) != 0) {
        auto& top = fakeOs.registry[kTopKeyPath];
        top["CurrentVersion"] = {versionType, version};
    }
    if ((flags & kVersionKey) != 0) {
        auto& versionKey = fakeOs.registry[std::string(kTopKeyPath) + "\\" + CutAtNul(version)];
        versionKey["JavaHome"] = {homeType, registryHome};
        versionKey["MicroVersion"] = {microType, micro};
    }

    // The files that make a directory a runtime home, and the libraries,
    // below every home the rules may settle on.
    std::string appHome = AppHomeOf(fakeOs.executablePath, layout.separator);
    if ((flags & kAppMarker) != 0) fakeOs.files[Format(layout.markerFormat, appHome)] = "";
    if ((flags & kPrivateMarker) != 0) {
        fakeOs.files[Format(layout.privateMarkerFormat, appHome)] = "";
    }
    std::vector<std::string> homes = {appHome, appHome + layout.privateSuffix,
                                      CutAtNul(registryHome), javaHome, kDefaultRuntime};
    if ((flags & kHomeMarkers) != 0) {
        fakeOs.files[Format(layout.markerFormat, homes[2])] = "";
        fakeOs.files[Format(layout.markerFormat, homes[3])] = "";
    }
    if ((flags & kDefaultRuntimeMarker) != 0) {
        fakeOs.files[Format(layout.markerFormat, kDefaultRuntime)] = "";
    }
    const char* named = nullptr;
    switch ((flags >> kKindShift) & 3) {
    case 1: named = "hotspot"; break;
    case 2: named = "classic"; break;
    case 3: named = kindText.c_str(); break;
    }
    if ((flags & kLibraries) != 0) {
        FakeLibrary library = {(flags & kExportsCreate) != 0, (flags & kExportsDefaults) != 0};
        for (const std::string& home : homes) {
            for (const char* vmKind : {"hotspot", "server", "client", "classic", named}) {
                if (vmKind != nullptr) {
                    fakeOs.libraries[Format(layout.libraryFormat, home, vmKind)] = library;
                }
            }
        }
    }

    // Path rules on texts of any length.
    GuardedBlock path(executable, true);
    const char* name = ProgramNameFromPath(path.get(), kind);
    FUZZ_CHECK(name >= path.get() && name <= path.get() + strlen(path.get()));
    bool cut = CutToAppHome(path.get(), kind);
    if (!cut) FUZZ_CHECK(path.get()[0] == '\0');

    GuardedBlock composedPath(kPathSize);
    bool fits = ComposePath(composedPath.get(), layout.libraryFormat, composed.c_str(),
                            kindText.c_str());
    CheckText(fits, composedPath);
    if (fits) {
        FUZZ_CHECK(composedPath.get() == Format(layout.libraryFormat, composed, kindText));
    }

    // The readers, each into a block of exactly the size it is given.
    GuardedBlock appHomeBuffer(kPathSize);
    bool found = FindAppHome(appHomeBuffer.get(), kPathSize);
    CheckText(found, appHomeBuffer);
    if (!found) FUZZ_CHECK(appHomeBuffer.get()[0] == '\0');

    if ((flags & kTopKey) != 0) {
        OsRegistryKey key = nullptr;
        FUZZ_CHECK(OsOpenRegistryKey(nullptr, kTopKeyPath, &key));
        GuardedBlock text(readSize);
        CheckText(ReadRegistryText(key, "CurrentVersion", text.get(), readSize), text);
        OsCloseRegistryKey(key);
    }

    GuardedBlock registered(kPathSize);
    GuardedBlock failure(readSize + 1);
    CheckText(ReadRegisteredRuntimeHome(registered.get(), kPathSize, failure.get(), readSize + 1),
              registered);
    FUZZ_CHECK(fakeOs.openKeys == 0);

    // The whole search, with the registry's keys of today as well.
    RuntimeChoice choice;
    if (SearchRuntime(named, &choice)) {
        FUZZ_CHECK(memchr(choice.home, '\0', sizeof choice.home) != nullptr);
        FUZZ_CHECK(choice.kind != nullptr);
    }
    FUZZ_CHECK(fakeOs.openKeys == 0);

    // The rules on a library's header and on version names, over any bytes.
    for (OsKind system : {osWindows, osPosix}) {
        GuardedBlock header(composed, false);
        uint16_t machine = LibraryMachine(reinterpret_cast<const uint8_t*>(header.get()),
                                          header.size(), system);
        char name[48];
        MachineName(machine, system, name, sizeof name);
        FUZZ_CHECK(memchr(name, '\0', sizeof name) != nullptr);
    }
    GuardedBlock versionA(CutAtNul(version), true);
    GuardedBlock versionB(CutAtNul(micro), true);
    int order = CompareVersions(versionA.get(), versionB.get());
    int reverse = CompareVersions(versionB.get(), versionA.get());
    FUZZ_CHECK((order > 0) == (reverse < 0) && (order == 0) == (reverse == 0));

    // The whole location.
    VmEntryPoints entryPoints = {nullptr, nullptr};
    if (LocateRuntime(named, &entryPoints)) {
        FUZZ_CHECK(entryPoints.createJavaVm != nullptr);
        FUZZ_CHECK(entryPoints.getDefaultJavaVmInitArgs != nullptr);
        FUZZ_CHECK(fakeOs.loadedLibraryPath.size() < kPathSize);
    }
    FUZZ_CHECK(fakeOs.openKeys == 0);
    // Nothing of this run may outlive it: libFuzzer's leak check counts.
    ResetFakeOs();
    ResetSharedState();
    return 0;
}
