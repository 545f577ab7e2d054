// Where the launcher looks for a Java runtime when the INI file names none,
// and how it judges each home it finds.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

const char kDefaultPosixRuntime[] = "/usr/lib/jvm/default-java";

// Present-day runtimes keep their library in server or client; hotspot is
// tried first, as it always was.
const char* const kDefaultKinds[] = {"hotspot", "server", "client"};

// Where present-day installers register a runtime: one subkey per version
// below the key, the home in a value of the version's key or of a key
// below it.
struct RegisteredRuntimeKey {
    const char* path;
    const char* below;  // appended to the version's key
    const char* homeValue;
};

const RegisteredRuntimeKey kRegisteredRuntimeKeys[] = {
    {"Software\\JavaSoft\\JDK", "", "JavaHome"},
    {"Software\\JavaSoft\\JRE", "", "JavaHome"},
    {"Software\\JavaSoft\\Java Runtime Environment", "", "JavaHome"},
    {"Software\\JavaSoft\\Java Development Kit", "", "JavaHome"},
    {"Software\\Eclipse Adoptium\\JDK", "\\hotspot\\MSI", "Path"},
    {"Software\\Eclipse Adoptium\\JRE", "\\hotspot\\MSI", "Path"},
};

const OsRegistryRoot kRegistryRoots[] = {osLocalMachine, osCurrentUser};

// A registry key's name has at most 255 characters.
const size_t kKeyNameSize = 256;
const size_t kKeyPathSize = 512;

// Large enough for any executable path the systems give.
const size_t kLongPathSize = 4096;

enum Verdict { verdictTaken, verdictPassedOver, verdictFailed };

const RuntimeLayout& Layout()
{
    return *RuntimeLayoutFor(OsCurrentKind());
}

void LookedAt(RuntimeSearch* search, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One more item of the looked-at line.
void LookedAt(RuntimeSearch* search, const char* format, ...)
{
    if (search->lookedAt.length > 0) AppendText(&search->lookedAt, ", ", 2);
    va_list args;
    va_start(args, format);
    AppendFormatList(&search->lookedAt, format, args);
    va_end(args);
}

// A home as people write it: on Windows perhaps in quotation marks, on
// both systems perhaps with a separator at its end. False when nothing is
// left or it does not fit.
bool TrimmedHome(const char* text, char* home)
{
    bool windows = OsCurrentKind() == osWindows;
    size_t length = strlen(text);
    if (windows && length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        text++;
        length -= 2;
    }
    while (length > 0 && (text[length - 1] == Layout().separator ||
                          (windows && text[length - 1] == '/'))) {
        length--;
    }
    if (length == 0 || length >= kPathSize) return false;
    memcpy(home, text, length);
    home[length] = '\0';
    return PathFits(home);
}

uint16_t FileMachine(const char* path)
{
    uint8_t head[4096];
    uint32_t length = OsReadFileStart(path, head, sizeof head);
    return LibraryMachine(head, length, OsCurrentKind());
}

// False when the library was built for another machine than this process
// (it could not load: error 193 on Windows); the first such library is
// kept for the message.
bool MachineFits(const char* library, RuntimeSearch* search)
{
    uint16_t machine = FileMachine(library);
    uint16_t own = OsProcessMachine();
    if (machine == 0 || own == 0 || machine == own) return true;
    if (search->wrongMachine == 0) {
        search->wrongMachine = machine;
        snprintf(search->wrongMachineLibrary, sizeof search->wrongMachineLibrary, "%s", library);
    }
    return false;
}

void ReportWrongMachine(const RuntimeSearch& search)
{
    char theirs[48];
    char ours[48];
    MachineName(search.wrongMachine, OsCurrentKind(), theirs, sizeof theirs);
    MachineName(OsProcessMachine(), OsCurrentKind(), ours, sizeof ours);
    fprintf(stderr,
            "%s is a %s library, which this %s build of tether cannot load: "
            "use the %s build of tether.\n",
            search.wrongMachineLibrary, theirs, ours, theirs);
}

void Take(const char* home, const char* kind, RuntimeChoice* choice)
{
    snprintf(choice->home, sizeof choice->home, "%s", home);
    choice->kind = kind;
}

// A home that a step settled on by its marker, its registration or the
// user's word is taken whatever its library: the caller's kind, else the
// first default kind present, else "classic". Only a library built for
// another machine passes it over. A path too long is a failure.
Verdict JudgeSettledHome(const char* home, RuntimeSearch* search, RuntimeChoice* choice)
{
    const RuntimeLayout& layout = Layout();
    char library[kPathSize];
    const char* kind = search->givenKind;
    if (kind == nullptr) {
        kind = "classic";
        for (const char* candidate : kDefaultKinds) {
            if (!ComposePath(library, layout.libraryFormat, home, candidate)) return verdictFailed;
            if (OsPathExists(library)) {
                kind = candidate;
                break;
            }
        }
    }
    if (!ComposePath(library, layout.libraryFormat, home, kind)) return verdictFailed;
    if (!MachineFits(library, search)) return verdictPassedOver;
    Take(home, kind, choice);
    return verdictTaken;
}

// The runtime below a home: the home itself when it holds the marker, else
// its jre directory when that one does (a JDK 8 home).
bool RuntimeBelow(const char* home, char* runtime)
{
    const RuntimeLayout& layout = Layout();
    char marker[kPathSize];
    if (FormatPath(marker, layout.markerFormat, home) && OsPathExists(marker)) {
        return FormatPath(runtime, "%s", home);
    }
    if (FormatPath(marker, layout.privateMarkerFormat, home) && OsPathExists(marker)) {
        return FormatPath(runtime, "%s%s", home, layout.privateSuffix);
    }
    return false;
}

// A home that a step only guessed at (the registry, PATH) is taken only
// when its library is there and built for this machine.
Verdict JudgeFoundHome(const char* found, RuntimeSearch* search, RuntimeChoice* choice)
{
    char home[kPathSize];
    char runtime[kPathSize];
    if (!TrimmedHome(found, home) || !RuntimeBelow(home, runtime)) return verdictPassedOver;
    const char* const* kinds = kDefaultKinds;
    size_t count = sizeof kDefaultKinds / sizeof kDefaultKinds[0];
    if (search->givenKind != nullptr) {
        kinds = &search->givenKind;
        count = 1;
    }
    for (size_t i = 0; i < count; i++) {
        char library[kPathSize];
        if (!FormatPath(library, Layout().libraryFormat, runtime, kinds[i])) continue;
        if (!OsPathExists(library)) continue;
        if (!MachineFits(library, search)) return verdictPassedOver;
        Take(runtime, kinds[i], choice);
        return verdictTaken;
    }
    return verdictPassedOver;
}

// A home named by the user (JAVA_HOME, the system's default runtime) is
// settled by its marker.
Verdict JudgeNamedHome(const char* named, RuntimeSearch* search, RuntimeChoice* choice)
{
    char home[kPathSize];
    char runtime[kPathSize];
    if (!TrimmedHome(named, home) || !RuntimeBelow(home, runtime)) return verdictPassedOver;
    return JudgeSettledHome(runtime, search, choice);
}

// True, and said so, when the executable's path does not fit a path
// buffer: its application home would otherwise be lost without a word.
bool ExecutablePathTooLong()
{
    char path[kLongPathSize];
    if (OsExecutablePath(path, sizeof path) == 0 || PathFits(path)) return false;
    fprintf(stderr, "Path too long (over %d characters): %s\n", static_cast<int>(kPathCharacters),
            path);
    return true;
}

// The application home, its jre, then the registered runtime of old.
Verdict SearchOldPlaces(RuntimeSearch* search, RuntimeChoice* choice)
{
    const RuntimeLayout& layout = Layout();
    char home[kPathSize];
    char marker[kPathSize];
    bool haveAppHome = FindAppHome(home, sizeof home);
    if (!haveAppHome && ExecutablePathTooLong()) return verdictFailed;
    if (haveAppHome) {
        if (!ComposePath(marker, layout.markerFormat, home)) return verdictFailed;
        Verdict verdict = OsPathExists(marker) ? JudgeSettledHome(home, search, choice)
                                               : verdictPassedOver;
        if (verdict != verdictPassedOver) return verdict;
    }
    // Tested with an empty home too, which names the drive root's jre.
    if (!ComposePath(marker, layout.privateMarkerFormat, home)) return verdictFailed;
    if (OsPathExists(marker)) {
        char privateHome[kPathSize];
        if (!ComposePath(privateHome, "%s%s", home, layout.privateSuffix)) return verdictFailed;
        Verdict verdict = JudgeSettledHome(privateHome, search, choice);
        if (verdict != verdictPassedOver) return verdict;
    }
    if (haveAppHome) {
        LookedAt(search, "%s and %s%s", home, home, layout.privateSuffix);
    } else {
        LookedAt(search, "%s", layout.privateSuffix);
    }
    if (OsCurrentKind() != osWindows) return verdictPassedOver;
    char registered[kPathSize];
    if (!ReadRegisteredRuntimeHome(registered, sizeof registered, search->firstFailure,
                                   sizeof search->firstFailure)) {
        return verdictPassedOver;
    }
    return JudgeSettledHome(registered, search, choice);
}

int VersionOrder(const char* a, const char* b)
{
    int order = CompareVersions(a, b);
    return order != 0 ? order : strcmp(a, b);
}

// The highest version among the key's subkeys that is lower than below
// (all of them when below is null).
bool NextLowerVersion(OsRegistryKey key, const char* below, char* next)
{
    bool found = false;
    char name[kKeyNameSize];
    for (uint32_t index = 0; OsRegistrySubKeyName(key, index, name, sizeof name); index++) {
        if (below != nullptr && VersionOrder(name, below) >= 0) continue;
        if (found && VersionOrder(name, next) <= 0) continue;
        memcpy(next, name, sizeof name);
        found = true;
    }
    return found;
}

// RuntimeLib names <home>\bin\<kind>\jvm.dll: a hint at the home when the
// home's own value is missing.
bool HomeFromRuntimeLib(OsRegistryKey key, char* home)
{
    char separator = Layout().separator;
    return ReadRegistryText(key, "RuntimeLib", home, kPathSize) &&
           CutAtLastSeparator(home, separator) && CutAtLastSeparator(home, separator) &&
           CutAtLastSeparator(home, separator);
}

struct RegistryPlace {
    OsRegistryRoot root;
    OsRegistryView view;
    const RegisteredRuntimeKey* entry;
};

bool TryRegisteredVersion(const RegistryPlace& place, const char* version, RuntimeSearch* search,
                          RuntimeChoice* choice, int* homesPassedOver)
{
    char path[kKeyPathSize];
    int length = snprintf(path, sizeof path, "%s\\%s%s", place.entry->path, version,
                          place.entry->below);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
    OsRegistryKey key;
    if (!OsOpenRegistryPath(place.root, place.view, path, &key)) return false;
    char home[kPathSize];
    bool haveHome = ReadRegistryText(key, place.entry->homeValue, home, sizeof home) ||
                    HomeFromRuntimeLib(key, home);
    OsCloseRegistryKey(key);
    if (!haveHome) return false;
    if (JudgeFoundHome(home, search, choice) == verdictTaken) return true;
    (*homesPassedOver)++;
    return false;
}

// The key's CurrentVersion first, then its versions from the highest down.
bool SearchRegisteredKey(const RegistryPlace& place, RuntimeSearch* search, RuntimeChoice* choice,
                         int* homesPassedOver)
{
    OsRegistryKey key;
    if (!OsOpenRegistryPath(place.root, place.view, place.entry->path, &key)) return false;
    char current[kKeyNameSize];
    bool haveCurrent = ReadRegistryText(key, "CurrentVersion", current, sizeof current);
    bool taken = haveCurrent &&
                 TryRegisteredVersion(place, current, search, choice, homesPassedOver);
    char version[kKeyNameSize];
    char last[kKeyNameSize];
    bool tried = false;
    while (!taken && NextLowerVersion(key, tried ? last : nullptr, version)) {
        memcpy(last, version, sizeof last);
        tried = true;
        if (haveCurrent && strcmp(version, current) == 0) continue;
        taken = TryRegisteredVersion(place, version, search, choice, homesPassedOver);
    }
    OsCloseRegistryKey(key);
    return taken;
}

// HKLM before HKCU, each in this process's own view of the registry first.
bool SearchRegistry(RuntimeSearch* search, RuntimeChoice* choice)
{
    OsRegistryView own =
        IsMachine32(OsProcessMachine(), OsCurrentKind()) ? osRegistry32 : osRegistry64;
    const OsRegistryView views[] = {own, own == osRegistry64 ? osRegistry32 : osRegistry64};
    int homesPassedOver = 0;
    for (OsRegistryRoot root : kRegistryRoots) {
        for (OsRegistryView view : views) {
            for (const RegisteredRuntimeKey& entry : kRegisteredRuntimeKeys) {
                RegistryPlace place = {root, view, &entry};
                if (SearchRegisteredKey(place, search, choice, &homesPassedOver)) return true;
            }
        }
    }
    const char kKeys[] = "the JavaSoft and Eclipse Adoptium registry keys (HKLM, HKCU, both views)";
    if (homesPassedOver == 0) {
        LookedAt(search, "%s", kKeys);
    } else {
        LookedAt(search, "%s, whose %d registered %s no runtime for this build", kKeys,
                 homesPassedOver, homesPassedOver == 1 ? "home holds" : "homes hold");
    }
    return false;
}

bool IsStubFolder(const char* folder)
{
    // Installers put a folder of launcher stubs on PATH whose java.exe
    // is no runtime's: ...\Oracle\Java\javapath.
    const char* last = strrchr(folder, '\\');
    const char* name = last != nullptr ? last + 1 : folder;
    const char stub[] = "javapath";
    if (strlen(name) != sizeof stub - 1) return false;
    for (size_t i = 0; i < sizeof stub - 1; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != stub[i]) return false;
    }
    return true;
}

// The java found first on PATH, through its links, is <home>/bin/java.
bool SearchPath(RuntimeSearch* search, RuntimeChoice* choice)
{
    bool windows = OsCurrentKind() == osWindows;
    char separator = Layout().separator;
    const char* program = windows ? "java.exe" : "java";
    const char* path = getenv("PATH");
    char first[kPathSize] = "";
    for (const char* entry = path; entry != nullptr && *entry != '\0';) {
        const char* end = strchr(entry, windows ? ';' : ':');
        size_t length = end != nullptr ? static_cast<size_t>(end - entry) : strlen(entry);
        char raw[kPathSize];
        char folder[kPathSize];
        char java[kPathSize];
        char home[kPathSize];
        bool usable = length < sizeof raw;
        if (usable) {
            memcpy(raw, entry, length);
            raw[length] = '\0';
        }
        entry = end != nullptr ? end + 1 : nullptr;
        if (!usable || !TrimmedHome(raw, folder) || (windows && IsStubFolder(folder))) continue;
        if (!FormatPath(java, "%s%c%s", folder, separator, program)) continue;
        if (!OsPathExists(java)) continue;
        if (!OsResolvePath(java, home, sizeof home)) continue;
        if (first[0] == '\0') memcpy(first, home, sizeof first);
        if (!CutAtLastSeparator(home, separator) || !CutAtLastSeparator(home, separator)) continue;
        if (JudgeFoundHome(home, search, choice) == verdictTaken) return true;
    }
    LookedAt(search, "%s on PATH (%s)", program, first[0] != '\0' ? first : "none");
    return false;
}

// What present-day installers leave: on Windows the registry, JAVA_HOME
// and PATH; on POSIX systems JAVA_HOME, the system's default runtime and
// PATH.
bool SearchPresentDay(RuntimeSearch* search, RuntimeChoice* choice)
{
    const char* javaHome = getenv("JAVA_HOME");
    bool haveJavaHome = javaHome != nullptr && javaHome[0] != '\0';
    if (OsCurrentKind() == osWindows) {
        if (SearchRegistry(search, choice)) return true;
        if (haveJavaHome && JudgeNamedHome(javaHome, search, choice) == verdictTaken) return true;
        LookedAt(search, "JAVA_HOME (%s)", javaHome != nullptr ? javaHome : "not set");
        return SearchPath(search, choice);
    }
    if (haveJavaHome && JudgeNamedHome(javaHome, search, choice) == verdictTaken) return true;
    if (JudgeNamedHome(kDefaultPosixRuntime, search, choice) == verdictTaken) return true;
    snprintf(search->firstFailure, sizeof search->firstFailure,
             "No Java runtime found: neither JAVA_HOME (%s) nor %s holds %s.\n",
             javaHome != nullptr ? javaHome : "not set", kDefaultPosixRuntime,
             Layout().markerName);
    return SearchPath(search, choice);
}

void ReportNothingFound(const RuntimeSearch& search)
{
    if (search.wrongMachine != 0) {
        ReportWrongMachine(search);
        return;
    }
    fputs(search.firstFailure, stderr);
    fprintf(stderr, "Also looked at: %s.\n", search.lookedAt.text != nullptr ? search.lookedAt.text : "");
}

}  // namespace

bool SearchRuntime(const char* kind, RuntimeChoice* choice)
{
    RuntimeSearch search = {};
    search.givenKind = kind;
    Verdict verdict = SearchOldPlaces(&search, choice);
    bool found = verdict == verdictTaken ||
                 (verdict == verdictPassedOver && SearchPresentDay(&search, choice));
    if (!found && verdict == verdictPassedOver) ReportNothingFound(search);
    free(search.lookedAt.text);
    return found;
}

bool SettleConfiguredHome(const char* configured, const char* kind, RuntimeChoice* choice)
{
    OsKind system = OsCurrentKind();
    const RuntimeLayout& layout = Layout();
    char home[kPathSize];
    if (IsAbsolutePath(configured, system)) {
        if (!ComposePath(home, "%s", configured)) return false;
    } else {
        char directory[kPathSize];
        if (OsExecutablePath(directory, sizeof directory) == 0) {
            if (!ExecutablePathTooLong()) {
                fprintf(stderr,
                        "The executable's path is unknown, and the home %s is relative to it.\n",
                        configured);
            }
            return false;
        }
        CutAtLastSeparator(directory, layout.separator);
        if (!ComposePath(home, "%s%c%s", directory, layout.separator, configured)) return false;
    }
    char runtime[kPathSize];
    char trimmed[kPathSize];
    if (!TrimmedHome(home, trimmed) || !RuntimeBelow(trimmed, runtime)) {
        fprintf(stderr,
                "No Java runtime at %s, the home that the INI file names: no %s below it.\n", home,
                layout.markerName);
        return false;
    }
    RuntimeSearch search = {};
    search.givenKind = kind;
    Verdict verdict = JudgeSettledHome(runtime, &search, choice);
    if (verdict == verdictPassedOver) ReportWrongMachine(search);
    free(search.lookedAt.text);
    return verdict == verdictTaken;
}

namespace {

struct MachineRow {
    OsKind kind;
    uint16_t machine;
    const char* name;
    bool is32;
};

// The machines that Java runtimes are built for.
const MachineRow kMachines[] = {
    {osWindows, 0x8664, "64-bit (x64)", false},
    {osWindows, 0x014c, "32-bit (x86)", true},
    {osWindows, 0xaa64, "64-bit (ARM64)", false},
    {osPosix, 62, "64-bit (x86-64)", false},
    {osPosix, 3, "32-bit (x86)", true},
    {osPosix, 183, "64-bit (AArch64)", false},
};

const MachineRow* FindMachine(uint16_t machine, OsKind kind)
{
    for (const MachineRow& row : kMachines) {
        if (row.kind == kind && row.machine == machine) return &row;
    }
    return nullptr;
}

uint32_t Little(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--) value = value << 8 | bytes[i];
    return value;
}

// The digits of the next number in a version, leading zeros skipped; false
// when no digit is left.
bool NextNumber(const char** text, const char** digits, size_t* length)
{
    const char* at = *text;
    while (*at != '\0' && (*at < '0' || *at > '9')) at++;
    if (*at == '\0') return false;
    while (*at == '0' && at[1] >= '0' && at[1] <= '9') at++;
    *digits = at;
    while (*at >= '0' && *at <= '9') at++;
    *length = static_cast<size_t>(at - *digits);
    *text = at;
    return true;
}

}  // namespace

int CompareVersions(const char* a, const char* b)
{
    for (;;) {
        const char* digitsA;
        const char* digitsB;
        size_t lengthA;
        size_t lengthB;
        bool moreA = NextNumber(&a, &digitsA, &lengthA);
        bool moreB = NextNumber(&b, &digitsB, &lengthB);
        if (!moreA || !moreB) return static_cast<int>(moreA) - static_cast<int>(moreB);
        // Numbers of any length: the longer is the larger.
        if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
        int order = memcmp(digitsA, digitsB, lengthA);
        if (order != 0) return order < 0 ? -1 : 1;
    }
}

uint16_t LibraryMachine(const uint8_t* bytes, size_t length, OsKind kind)
{
    if (kind == osWindows) {
        // MZ, then at 0x3c the offset of "PE\0\0", the COFF header's Machine
        // right after it.
        if (length < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
        uint32_t offset = Little(bytes + 0x3c, 4);
        if (offset > length - 6 || memcmp(bytes + offset, "PE\0\0", 4) != 0) return 0;
        return static_cast<uint16_t>(Little(bytes + offset + 4, 2));
    }
    // e_ident, whose sixth byte gives the byte order, then e_type and
    // e_machine.
    if (length < 20 || memcmp(bytes, "\177ELF", 4) != 0) return 0;
    if (bytes[5] == 1) return static_cast<uint16_t>(Little(bytes + 18, 2));
    if (bytes[5] == 2) return static_cast<uint16_t>(bytes[18] << 8 | bytes[19]);
    return 0;
}

void MachineName(uint16_t machine, OsKind kind, char* buffer, size_t size)
{
    const MachineRow* row = FindMachine(machine, kind);
    if (row != nullptr) {
        snprintf(buffer, size, "%s", row->name);
    } else {
        snprintf(buffer, size, "machine 0x%x", static_cast<unsigned>(machine));
    }
}

bool IsMachine32(uint16_t machine, OsKind kind)
{
    const MachineRow* row = FindMachine(machine, kind);
    return row != nullptr && row->is32;
}
