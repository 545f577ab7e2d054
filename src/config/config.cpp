#include "config/config.h"

#include <stdio.h>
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

// The free part of configText, the block every text value is stored in.
struct TextBlock {
    char* next;
    size_t left;
};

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
    // Once the block is full every later value is the empty text.
    if (block->left == 0) return "";
    char* value = block->next;
    uint32_t copied = iniPath[0] != '\0'
        ? OsReadProfileString(section, key, defaultText, value,
                              static_cast<uint32_t>(block->left), iniPath)
        : CopyDefaultText(defaultText, value, block->left);
    if (copied > block->left - 1) copied = static_cast<uint32_t>(block->left - 1);
    value[copied] = '\0';
    block->next += copied + 1;
    block->left -= copied + 1;
    return value;
}

uint32_t ReadNumber(const char* section, const char* key, uint32_t defaultValue,
                    const char* iniPath)
{
    if (iniPath[0] == '\0') return defaultValue;
    return OsReadProfileInt(section, key, defaultValue, iniPath);
}

int ReadParamCount(const char* iniPath)
{
    int params = static_cast<int>(ReadNumber("java", "params", 0, iniPath));
    if (params >= 0 && params <= kMaxParams) return params;
    int clamped = params < 0 ? 0 : kMaxParams;
    fprintf(stderr, "Warning: params=%d is outside 0 to %d; reading %d params.\n", params,
            kMaxParams, clamped);
    return clamped;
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
    TextBlock block = {static_cast<char*>(AllocOrDie(kConfigTextSize)), kConfigTextSize};

    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    printf("%s\n", iniPath);
    serviceConfig.iniPresent = iniPath[0] != '\0' && OsPathExists(iniPath);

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

void ResetConfigState()
{
    serviceConfig = ServiceConfig();
}
