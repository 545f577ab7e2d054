#include "config/config.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/base.h"
#include "config/profile_file.h"
#include "config/profile_reader.h"

// Written once by ReadServiceConfig on the entry's thread, before any other
// thread exists.
ServiceConfig serviceConfig;

namespace {

const size_t kStopPortPrefixLength = 20;

// Room for five digits after the property's name, which any TCP port fits.
// Filled by ReadServiceConfig before any other thread exists.
char stopPortProperty[26] = "-Dservice.stop.port=     ";

// The store every text value is kept in: blocks filled back to back and
// never released. A value that does not fit the free part of the current
// block gets a block of its own, as large as it needs.
struct TextBlock {
    char* next;
    size_t left;
};

// The INI file's path, kept for the warning that it is missing.
char iniPathSeen[kModulePathSize];

// The echo as printed, for the service's log, which begins after it.
// Written by ReadServiceConfig before any other thread exists; read-only
// afterwards.
GrowingText echoRecord;

// The warnings as printed, for the service's error log, which begins
// after them. Written on the entry's thread before any other thread
// exists; read-only afterwards.
GrowingText warningRecord;

// One line: kept in the record, and printed on the stream.
void Keep(GrowingText* record, FILE* stream, const char* format, va_list args)
{
    size_t start = record->length;
    AppendFormatList(record, format, args);
    if (record->text != nullptr) fputs(record->text + start, stream);
}

// One line of the echo: printed, and kept.
void Echo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Echo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Keep(&echoRecord, stdout, format, args);
    va_end(args);
}

// One warning line: on standard error, and kept.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Keep(&warningRecord, stderr, format, args);
    va_end(args);
}

void NewBlock(TextBlock* block, size_t size)
{
    block->next = static_cast<char*>(AllocOrDie(size));
    block->left = size;
}

// What the profile reader gives for a missing file: the default, cut to fit.
uint32_t CopyDefaultText(const char* defaultText, char* buffer, size_t size)
{
    size_t length = strlen(defaultText);
    if (length > size - 1) length = size - 1;
    memcpy(buffer, defaultText, length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

const char* ReadText(TextBlock* block, const char* section, const char* key,
                     const char* defaultText, const char* iniPath)
{
    // The seam takes a 32-bit size; no INI value comes near it.
    const size_t kLargest = 0x7fffffff;
    size_t size = block->left < kLargest ? block->left : kLargest;
    for (;;) {
        char* value = block->next;
        uint32_t copied = 0;
        if (size > 0) {
            copied = iniPath[0] != '\0'
                ? OsReadProfileText(section, key, defaultText, value, static_cast<uint32_t>(size),
                                    iniPath)
                : CopyDefaultText(defaultText, value, size);
        }
        // A cut answer fills the buffer, or, quoted, falls one short of it:
        // only an answer shorter than that is known whole.
        if (copied + 2 < size || size >= kLargest) {
            if (copied > size - 1) copied = static_cast<uint32_t>(size - 1);
            value[copied] = '\0';
            block->next += copied + 1;
            block->left -= copied + 1;
            return value;
        }
        size = size * 2 < kConfigTextSize ? kConfigTextSize : size * 2;
        if (size > kLargest) size = kLargest;
        NewBlock(block, size);
    }
}

// The profile reader's blanks, which it takes off a value's ends.
bool IsProfileBlank(char c)
{
    return (c >= '\t' && c <= '\r') || c == '\x1a' || c == ' ';
}

// The integer that the profile reader makes of a value, for a value that
// expansion changed, as if it stood in the file: the default when only
// blanks; else the reader's reading of its first characters that its
// buffer takes.
uint32_t IntegerOfText(const char* text, uint32_t defaultValue)
{
    while (IsProfileBlank(*text)) text++;
    if (*text == '\0') return defaultValue;
    uint16_t units[kProfileIntegerTextSize - 1];
    size_t count = 0;
    for (; count < sizeof units / sizeof units[0] && text[count] != '\0'; count++) {
        units[count] = static_cast<unsigned char>(text[count]);
    }
    return ProfileParseInteger(units, count);
}

// A number key: the reader's own reading, unless expansion changed the
// text it read (written), which is then read as the reader reads one.
uint32_t ReadNumber(const char* section, const char* key, uint32_t defaultValue,
                    const char* written, const char* expanded, const char* iniPath)
{
    if (iniPath[0] == '\0') return defaultValue;
    if (strcmp(written, expanded) != 0) return IntegerOfText(expanded, defaultValue);
    return OsReadProfileInt(section, key, defaultValue, iniPath);
}

// The count as written, for the warning: "-5" and "3000000000" read as
// the same unsigned number.
int ReadParamCount(TextBlock* block, const char* iniPath, const char* iniFolder)
{
    const char* written = ReadText(block, "java", "params", "", iniPath);
    const char* expanded = ExpandValue(written, iniFolder, OsCurrentKind());
    uint32_t params = ReadNumber("java", "params", 0, written, expanded, iniPath);
    if (params <= static_cast<uint32_t>(kMaxParams)) return static_cast<int>(params);
    int clamped = expanded[0] == '-' ? 0 : kMaxParams;
    Warn("Warning: params=%s is outside 0 to %d; reading %d params.\n", written, kMaxParams,
         clamped);
    return clamped;
}

// An INI file that is there but does not read is no missing file: the run
// cannot go on with defaults in its place.
void ReportUnreadableIni(const char* iniPath)
{
    uint32_t code = OsLastError();
    // Windows refuses to open a folder as "access denied", which would
    // send the administrator after the file's permissions.
    OsFileStatus status;
    if (OsCurrentKind() == osWindows && OsQueryFileStatus(iniPath, &status) &&
        status.isDirectory) {
        fprintf(stderr, "Could not read the ini file %s: it is a folder.\n", iniPath);
    } else {
        char* reason = OsSystemMessage(code);
        fprintf(stderr, "Could not read the ini file %s: %s (0x%x)\n", iniPath,
                reason != nullptr ? reason : "", code);
        OsFreeSystemMessage(reason);
    }
    lastServiceError = code;
    WriteErrorEvent(code, "Could not read the ini file.");
}

const char* ReadEchoedName(TextBlock* block, const char* key, const char* iniPath,
                           const char* iniFolder)
{
    const char* value = ReadText(block, "service", key, key, iniPath);
    Echo("%s=%s\n", key, value);
    return ExpandValue(value, iniFolder, OsCurrentKind());
}

// "-Dservice.stop.port=" and the text; a text too long for the fixed buffer
// gets a buffer of its own, so that it reaches the property whole.
char* StopPortProperty(const char* stopPortText)
{
    size_t length = strlen(stopPortText);
    char* property = stopPortProperty;
    if (kStopPortPrefixLength + length + 1 > sizeof stopPortProperty) {
        property = static_cast<char*>(AllocOrDie(kStopPortPrefixLength + length + 1));
        memcpy(property, stopPortProperty, kStopPortPrefixLength);
    }
    memcpy(property + kStopPortPrefixLength, stopPortText, length + 1);
    return property;
}

struct OptionalKey {
    const char* section;
    const char* key;
    const char* ServiceConfig::*field;
};

// Read after the params, so that the keys above keep their place in the
// text block; each is echoed only when it is set.
const OptionalKey kOptionalKeys[] = {
    {"service", "stoptimeout", &ServiceConfig::stopTimeout},
    {"service", "exitgrace", &ServiceConfig::exitGrace},
    {"service", "logdir", &ServiceConfig::logDir},
    {"service", "logsize", &ServiceConfig::logSize},
    {"service", "logkeep", &ServiceConfig::logKeep},
    {"service", "description", &ServiceConfig::description},
    {"service", "starttype", &ServiceConfig::startType},
    {"service", "account", &ServiceConfig::account},
    {"service", "restart", &ServiceConfig::restart},
    {"service", "depends", &ServiceConfig::depends},
    {"service", "workdir", &ServiceConfig::workDir},
    {"java", "home", &ServiceConfig::javaHome},
    {"java", "startcache", &ServiceConfig::startCache},
};

// Whether the key is in the file at all, whatever its value: a missing
// key gives each of two defaults back.
bool KeyPresent(const char* section, const char* key, const char* iniPath)
{
    char first[2];
    char second[2];
    OsReadProfileString(section, key, "0", first, sizeof first, iniPath);
    OsReadProfileString(section, key, "1", second, sizeof second, iniPath);
    return first[0] == second[0];
}

bool AnyServiceKeyPresent(const char* iniPath)
{
    static const char* const kNamedKeys[] = {"appname", "servicename", "displayname", "stopport"};
    for (const char* key : kNamedKeys) {
        if (KeyPresent("service", key, iniPath)) return true;
    }
    for (const OptionalKey& row : kOptionalKeys) {
        if (strcmp(row.section, "service") == 0 && KeyPresent(row.section, row.key, iniPath)) {
            return true;
        }
    }
    return false;
}

void ReadOptionalKeys(TextBlock* block, const char* iniPath, const char* iniFolder)
{
    for (const OptionalKey& row : kOptionalKeys) {
        const char* value = ReadText(block, row.section, row.key, "", iniPath);
        if (value[0] == '\0') continue;
        Echo("%s=%s\n", row.key, value);
        const char* expanded = ExpandValue(value, iniFolder, OsCurrentKind());
        serviceConfig.*row.field = expanded[0] != '\0' ? expanded : nullptr;
    }
}

// ---- [env] ---------------------------------------------------------------------

// One entry of [env], for the echo: its name and its value as written.
struct EnvironmentEntry {
    const char* name;
    const char* written;
};

// The [env] entries set, in order; kept for the echo, which comes last.
struct EnvironmentEntries {
    char* names;  // the section's key names as the reader lists them
    EnvironmentEntry* entries;
    size_t count;
};

// The key names of a section, as many as it has, in the encoding the
// values are handed on in: the list, and its length in *length.
char* ReadKeyNames(const char* section, const char* iniPath, uint32_t* length)
{
    const uint32_t kLargest = 0x40000000;
    for (uint32_t size = 1024;; size *= 2) {
        char* names = static_cast<char*>(AllocOrDie(size));
        *length = OsReadProfileText(section, nullptr, "", names, size, iniPath);
        if (*length + 2 < size || size >= kLargest) return names;
        free(names);
    }
}

bool SameName(const char* a, const char* b)
{
    for (;; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// A name the reader lists that is no entry: none, a comment (";" or "#"),
// or one listed before in another case, which the reader's lookup, blind
// to case, would answer with the first one's value.
bool IsEntryName(const EnvironmentEntries& set, const char* name)
{
    if (name[0] == '\0' || name[0] == ';' || name[0] == '#') return false;
    for (size_t i = 0; i < set.count; i++) {
        if (SameName(set.entries[i].name, name)) return false;
    }
    return true;
}

// Sets each [env] entry in this process's environment, in the order
// written, its value expanded with the entries above it already set, so
// that everything read after (the other values, the runtime search, the
// runtime, the application) sees them. A name the system refuses ends the
// run: the application must not start without its environment.
EnvironmentEntries SetEnvironmentEntries(TextBlock* block, const char* iniPath,
                                         const char* iniFolder)
{
    EnvironmentEntries set = {nullptr, nullptr, 0};
    if (iniPath[0] == '\0') return set;
    uint32_t length = 0;
    set.names = ReadKeyNames("env", iniPath, &length);
    set.entries = static_cast<EnvironmentEntry*>(AllocOrDie(sizeof(EnvironmentEntry) * (length + 1)));
    for (uint32_t at = 0; at < length; at += static_cast<uint32_t>(strlen(set.names + at)) + 1) {
        const char* name = set.names + at;
        if (!IsEntryName(set, name)) continue;
        const char* written = ReadText(block, "env", name, "", iniPath);
        if (!OsSetEnvironmentValue(name, ExpandValue(written, iniFolder, OsCurrentKind()))) {
            uint32_t code = OsLastError();
            char* reason = OsSystemMessage(code);
            fprintf(stderr, "Could not set %s of [env]: %s (0x%x)\n", name,
                    reason != nullptr ? reason : "", code);
            OsFreeSystemMessage(reason);
            lastServiceError = code;
            WriteErrorEvent(code, "Could not set a variable of [env].");
            exit(1);
        }
        set.entries[set.count++] = EnvironmentEntry{name, written};
    }
    return set;
}

// "[env]", then each entry as written; nothing without entries.
void EchoEnvironmentEntries(EnvironmentEntries* set)
{
    if (set->count > 0) Echo("[env]\n");
    for (size_t i = 0; i < set->count; i++) {
        Echo("%s=%s\n", set->entries[i].name, set->entries[i].written);
    }
    free(set->entries);
    free(set->names);
}

// ---- Expansion -------------------------------------------------------------------

// The value of the name (length characters at name) in a value, or null
// when it is not set. The INI folder's name wins over the environment's.
const char* VariableValue(const char* name, size_t length, const char* iniFolder, OsKind kind)
{
    bool own = length == strlen(kIniFolderName) && (kind == osWindows
                                           ? strncasecmp(name, kIniFolderName, length) == 0
                                           : strncmp(name, kIniFolderName, length) == 0);
    if (own) return iniFolder;
    char* copy = static_cast<char*>(AllocOrDie(length + 1));
    memcpy(copy, name, length);
    copy[length] = '\0';
    const char* value = OsEnvironmentValue(copy);
    free(copy);
    return value;
}

}  // namespace

const char kIniFolderName[] = "TETHER_INI_DIR";

const char* ExpandValue(const char* text, const char* iniFolder, OsKind kind)
{
    if (strchr(text, '%') == nullptr) return text;
    GrowingText out = {nullptr, 0, 0};
    AppendText(&out, "", 0);
    const char* at = text;
    for (;;) {
        const char* percent = strchr(at, '%');
        const char* close = percent != nullptr ? strchr(percent + 1, '%') : nullptr;
        if (close == nullptr) {
            AppendText(&out, at, strlen(at));
            return out.text;
        }
        AppendText(&out, at, static_cast<size_t>(percent - at));
        size_t length = static_cast<size_t>(close - percent - 1);
        const char* value = length == 0 ? "%" : VariableValue(percent + 1, length, iniFolder, kind);
        if (value == nullptr) {
            // Not set: it stays as written, and its closing '%' may open
            // the next name ("50% of %X%").
            AppendText(&out, percent, length + 1);
            at = close;
            continue;
        }
        AppendText(&out, value, strlen(value));
        at = close + 1;
    }
}

bool IniPathFromExecutable(char* path, size_t size, OsKind kind)
{
    size_t length = strlen(path);
    if (kind == osWindows) {
        if (length < 3) return false;
        memcpy(path + length - 3, "ini", 3);
        return true;
    }
    const char* slash = strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    // A leading dot starts a hidden file's name, not an extension.
    char* dot = strrchr(const_cast<char*>(name), '.');
    if (dot != nullptr && dot != name) {
        size_t stem = static_cast<size_t>(dot - path) + 1;
        if (stem + 4 > size) return false;
        memcpy(path + stem, "ini", 4);
        return true;
    }
    if (length + 5 > size) return false;
    memcpy(path + length, ".ini", 5);
    return true;
}

// The error log stays silent in -debug: a path too long to name the INI
// file is said on the console too, with the INI path it would have had.
static void ReportIniPathTooLong()
{
    char path[4096];
    if (OsExecutablePath(path, sizeof path) == 0) return;
    if (!IniPathFromExecutable(path, sizeof path, OsCurrentKind())) return;
    if (strlen(path) < kModulePathSize && OsTextCharacters(path) <= kModulePathCharacters) return;
    fprintf(stderr, "Path too long (over %d characters): %s\n",
            static_cast<int>(kModulePathCharacters), path);
}

void IniPathForModule(char* path)
{
    bool named = OsExecutablePath(path, kModulePathSize) != 0;
    if (!named || OsTextCharacters(path) > kModulePathCharacters) {
        const char message[] = "Could not get module name, so in consequence could not locate ini file.";
        // A path over the limit failed no system call.
        if (named && !consoleDebugMode) WriteErrorEvent(0, message);
        if (!named) LogServiceError(message);
        ReportIniPathTooLong();
        path[0] = '\0';
        return;
    }
    if (!IniPathFromExecutable(path, kModulePathSize, OsCurrentKind()) ||
        OsTextCharacters(path) > kModulePathCharacters) {
        LogServiceError("The executable's path is too long to name its ini file.");
        ReportIniPathTooLong();
        path[0] = '\0';
    }
}

void ParamKeyName(int index, char name[8])
{
    memcpy(name, "param", 5);
    name[5] = static_cast<char>('0' + index / 10);
    name[6] = static_cast<char>('0' + index % 10);
    name[7] = '\0';
}

void ReadServiceConfig(int* argc, char*** argv)
{
    char** entryVector = *argv;
    TextBlock block;
    NewBlock(&block, kConfigTextSize);

    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    Echo("%s\n", iniPath);
    memcpy(iniPathSeen, iniPath, sizeof iniPathSeen);
    serviceConfig.iniPresent = iniPath[0] != '\0' && OsPathExists(iniPath);
    if (serviceConfig.iniPresent && !OsLoadProfile(iniPath)) {
        ReportUnreadableIni(iniPath);
        exit(1);
    }

    // Before every other value, all of which may name its entries.
    char iniFolder[kModulePathSize];
    if (!DirectoryOfPath(iniPath, iniFolder, sizeof iniFolder, OsCurrentKind())) iniFolder[0] = '\0';
    EnvironmentEntries environment = SetEnvironmentEntries(&block, iniPath, iniFolder);

    int params = ReadParamCount(&block, iniPath, iniFolder);
    char** vector = static_cast<char**>(AllocOrDie(sizeof(char*) * (params + 3)));
    *argc = params + 2;
    *argv = vector;
    vector[0] = entryVector[0];

    serviceConfig.appName = ReadEchoedName(&block, "appname", iniPath, iniFolder);
    serviceConfig.serviceName = ReadEchoedName(&block, "servicename", iniPath, iniFolder);
    serviceConfig.displayName = ReadEchoedName(&block, "displayname", iniPath, iniFolder);
    SetErrorLogSource(serviceConfig.serviceName);

    const char* stopPortText = ReadText(&block, "service", "stopport", "8375", iniPath);
    Echo("%s=%s\n", "-Dservice.stop.port", stopPortText);
    serviceConfig.stopPortText = ExpandValue(stopPortText, iniFolder, OsCurrentKind());
    serviceConfig.stopPort =
        ReadNumber("service", "stopport", 8375, stopPortText, serviceConfig.stopPortText, iniPath);
    Echo("%lx\n", static_cast<unsigned long>(serviceConfig.stopPort));

    vector[1] = StopPortProperty(serviceConfig.stopPortText);

    for (int i = 0; i < params; i++) {
        char key[8];
        ParamKeyName(i, key);
        const char* value = ReadText(&block, "java", key, "", iniPath);
        vector[2 + i] = const_cast<char*>(ExpandValue(value, iniFolder, OsCurrentKind()));
        Echo("%s=%s\n", key, value);
    }
    vector[params + 2] = nullptr;
    ReadOptionalKeys(&block, iniPath, iniFolder);
    EchoEnvironmentEntries(&environment);
    serviceConfig.serviceKeysMissing = serviceConfig.iniPresent && !AnyServiceKeyPresent(iniPath);
}

void WarnIfIniMissing()
{
    if (iniPathSeen[0] == '\0') return;
    if (!serviceConfig.iniPresent) {
        Warn("Warning: %s not found; every value is its default.\n", iniPathSeen);
    } else if (serviceConfig.serviceKeysMissing) {
        Warn("Warning: %s holds no [service] key; every [service] value is its default.\n",
             iniPathSeen);
    }
}

const char* ConfigurationEcho(size_t* length)
{
    *length = echoRecord.length;
    return echoRecord.text != nullptr ? echoRecord.text : "";
}

const char* ConfigurationWarnings(size_t* length)
{
    *length = warningRecord.length;
    return warningRecord.text != nullptr ? warningRecord.text : "";
}

void ResetConfigState()
{
    serviceConfig = ServiceConfig();
    iniPathSeen[0] = '\0';
    free(echoRecord.text);
    echoRecord = GrowingText();
    free(warningRecord.text);
    warningRecord = GrowingText();
    ResetProfileFile();
}
