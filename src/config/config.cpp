#include "config/config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/base.h"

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

uint32_t ReadNumber(const char* section, const char* key, uint32_t defaultValue,
                    const char* iniPath)
{
    if (iniPath[0] == '\0') return defaultValue;
    return OsReadProfileInt(section, key, defaultValue, iniPath);
}

// The count as written, for the warning: "-5" and "3000000000" read as
// the same unsigned number.
int ReadParamCount(const char* iniPath)
{
    uint32_t params = ReadNumber("java", "params", 0, iniPath);
    if (params <= static_cast<uint32_t>(kMaxParams)) return static_cast<int>(params);
    char written[64] = "";
    if (iniPath[0] != '\0') {
        OsReadProfileString("java", "params", "", written, sizeof written, iniPath);
    }
    int clamped = written[0] == '-' ? 0 : kMaxParams;
    fprintf(stderr, "Warning: params=%s is outside 0 to %d; reading %d params.\n", written,
            kMaxParams, clamped);
    return clamped;
}

// An INI file that is there but does not read is no missing file: the run
// cannot go on with defaults in its place.
void ReportUnreadableIni(const char* iniPath)
{
    uint32_t code = OsLastError();
    char* reason = OsSystemMessage(code);
    fprintf(stderr, "Could not read the ini file %s: %s (0x%x)\n", iniPath,
            reason != nullptr ? reason : "", code);
    OsFreeSystemMessage(reason);
    lastServiceError = code;
    WriteErrorEvent(code, "Could not read the ini file.");
}

const char* ReadEchoedName(TextBlock* block, const char* key, const char* iniPath)
{
    const char* value = ReadText(block, "service", key, key, iniPath);
    printf("%s=%s\n", key, value);
    return value;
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

void ReadOptionalKeys(TextBlock* block, const char* iniPath)
{
    for (const OptionalKey& row : kOptionalKeys) {
        const char* value = ReadText(block, row.section, row.key, "", iniPath);
        if (value[0] == '\0') continue;
        serviceConfig.*row.field = value;
        printf("%s=%s\n", row.key, value);
    }
}

}  // namespace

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
    if (strlen(path) < kModulePathSize) return;
    fprintf(stderr, "Path too long (over %d characters): %s\n",
            static_cast<int>(kModulePathSize - 1), path);
}

void IniPathForModule(char* path)
{
    if (OsExecutablePath(path, kModulePathSize) == 0) {
        LogServiceError("Could not get module name, so in consequence could not locate ini file.");
        ReportIniPathTooLong();
        path[0] = '\0';
        return;
    }
    if (!IniPathFromExecutable(path, kModulePathSize, OsCurrentKind())) {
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
    printf("%s\n", iniPath);
    memcpy(iniPathSeen, iniPath, sizeof iniPathSeen);
    serviceConfig.iniPresent = iniPath[0] != '\0' && OsPathExists(iniPath);
    if (serviceConfig.iniPresent && !OsFileReadable(iniPath)) {
        ReportUnreadableIni(iniPath);
        exit(1);
    }

    int params = ReadParamCount(iniPath);
    char** vector = static_cast<char**>(AllocOrDie(sizeof(char*) * (params + 3)));
    *argc = params + 2;
    *argv = vector;
    vector[0] = entryVector[0];

    serviceConfig.appName = ReadEchoedName(&block, "appname", iniPath);
    serviceConfig.serviceName = ReadEchoedName(&block, "servicename", iniPath);
    serviceConfig.displayName = ReadEchoedName(&block, "displayname", iniPath);
    SetErrorLogSource(serviceConfig.serviceName);

    serviceConfig.stopPortText = ReadText(&block, "service", "stopport", "8375", iniPath);
    printf("%s=%s\n", "-Dservice.stop.port", serviceConfig.stopPortText);
    serviceConfig.stopPort = ReadNumber("service", "stopport", 8375, iniPath);
    printf("%lx\n", static_cast<unsigned long>(serviceConfig.stopPort));

    vector[1] = StopPortProperty(serviceConfig.stopPortText);

    for (int i = 0; i < params; i++) {
        char key[8];
        ParamKeyName(i, key);
        const char* value = ReadText(&block, "java", key, "", iniPath);
        vector[2 + i] = const_cast<char*>(value);
        printf("%s=%s\n", key, value);
    }
    vector[params + 2] = nullptr;
    ReadOptionalKeys(&block, iniPath);
}

void WarnIfIniMissing()
{
    if (serviceConfig.iniPresent || iniPathSeen[0] == '\0') return;
    fprintf(stderr, "Warning: %s not found; every value is its default.\n", iniPathSeen);
}

void ResetConfigState()
{
    serviceConfig = ServiceConfig();
    iniPathSeen[0] = '\0';
}
