// The INI's [service] keys that -install turns into the service's
// registration, read and checked before anything is registered.
#include <stdio.h>
#include <string.h>

#include "service/service.h"

#include "base/base.h"
#include "service/output.h"

namespace {

const uint32_t kMaxSeconds = 4000000;  // its milliseconds fit 32 bits
const int kMaxDependencies = 16;

struct NamedValue {
    const char* name;
    int value;
};

const NamedValue kStartTypes[] = {
    {"auto", startAuto},
    {"delayed", startDelayed},
    {"manual", startManual},
    {"disabled", startDisabled},
};

const NamedValue kAccounts[] = {
    {"LocalSystem", accountLocalSystem},
    {"LocalService", accountLocalService},
    {"NetworkService", accountNetworkService},
    {"virtual", accountVirtual},
};

// Linux has no counterpart of Windows' two service accounts: any other
// name there is a Linux user's.
const NamedValue kPosixAccounts[] = {
    {"LocalSystem", accountLocalSystem},
    {"virtual", accountVirtual},
};

// Written by the command's own thread only, once.
const char* dependencyNames[kMaxDependencies + 1];

// The refusal of a value, appended to the reader's message.
struct Refusal {
    GrowingText* text;
};

bool Refuse(Refusal* refusal, const char* key, const char* value, const char* allowed)
{
    AppendFormat(refusal->text, "%s=%s is not allowed: use %s", key, value, allowed);
    return false;
}

// Reads one of the table's names, in any case of A-Z; an absent key
// leaves *value as it is.
bool ReadChoice(Refusal* refusal, const char* key, const char* text, const NamedValue* table,
                size_t count, const char* allowed, int* value)
{
    if (text == nullptr) return true;
    for (size_t row = 0; row < count; row++) {
        if (EqualsIgnoringCase(text, table[row].name)) {
            *value = table[row].value;
            return true;
        }
    }
    return Refuse(refusal, key, text, allowed);
}

bool ReadSeconds(Refusal* refusal, const char* key, const char* text, uint32_t* seconds)
{
    if (text == nullptr || ParseUnsigned(text, kMaxSeconds, seconds)) return true;
    return Refuse(refusal, key, text, "a whole number of seconds from 0 to 4000000");
}

char* TrimBlanks(char* text)
{
    while (*text == ' ' || *text == '\t') text++;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) length--;
    text[length] = '\0';
    return text;
}

// Names separated by commas, blanks around each taken off; on POSIX each
// a unit's name.
bool ReadDependencies(Refusal* refusal, const char* text, const char* const** names)
{
    if (text == nullptr) return true;
    bool posix = OsCurrentKind() == osPosix;
    const char* allowed = posix ? "unit names separated by commas, at most 16"
                                : "service names separated by commas, at most 16";
    // The names point into a copy of their own, kept as long as they are.
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(AllocOrDie(size));
    memcpy(copy, text, size);
    int count = 0;
    char* next = copy;
    while (next != nullptr) {
        char* comma = strchr(next, ',');
        if (comma != nullptr) *comma = '\0';
        char* name = TrimBlanks(next);
        if (name[0] == '\0' || count == kMaxDependencies || (posix && !IsUnitReference(name))) {
            return Refuse(refusal, "depends", text, allowed);
        }
        dependencyNames[count++] = name;
        next = comma != nullptr ? comma + 1 : nullptr;
    }
    dependencyNames[count] = nullptr;
    *names = dependencyNames;
    return true;
}

// "NT SERVICE\name" (a virtual account) or "DOMAIN\name$" (a group managed
// service account): one backslash between two names, none of them blank
// or holding a control character. Windows sets their passwords itself.
const char* NamedAccountKind(const char* text)
{
    const char* slash = strchr(text, '\\');
    if (slash == nullptr || slash == text || slash[1] == '\0' || strchr(slash + 1, '\\')) {
        return nullptr;
    }
    for (const char* c = text; *c != '\0'; c++) {
        if (static_cast<unsigned char>(*c) < ' ' || *c == 0x7f) return nullptr;
    }
    size_t domainLength = static_cast<size_t>(slash - text);
    char domain[16] = "";
    if (domainLength < sizeof domain) {
        memcpy(domain, text, domainLength);
        domain[domainLength] = '\0';
    }
    if (EqualsIgnoringCase(domain, "NT SERVICE")) return "a virtual account";
    size_t length = strlen(slash + 1);
    if (length > 1 && slash[length] == '$') return "a group managed service account";
    return nullptr;
}

// Windows: one of the four accounts, or a named account without a
// password; POSIX: LocalSystem, virtual, or the name of a Linux user,
// taken as written.
bool ReadAccount(Refusal* refusal, const char* text, int* account, const char** userName)
{
    if (text == nullptr) return true;
    const char* windowsKind = NamedAccountKind(text);
    if (OsCurrentKind() == osWindows) {
        if (windowsKind != nullptr) {
            *account = accountNamed;
            *userName = text;
            return true;
        }
        return ReadChoice(refusal, "account", text, kAccounts,
                          sizeof kAccounts / sizeof kAccounts[0],
                          "LocalSystem, LocalService, NetworkService, virtual, NT SERVICE\\<name> "
                          "or a group managed service account DOMAIN\\<name>$",
                          account);
    }
    for (const NamedValue& row : kPosixAccounts) {
        if (EqualsIgnoringCase(text, row.name)) {
            *account = row.value;
            return true;
        }
    }
    if (windowsKind != nullptr) {
        AppendFormat(refusal->text,
                     "account=%s is a Windows account (%s), which Linux does not have: use "
                     "LocalSystem, virtual or a Linux user name",
                     text, windowsKind);
        return false;
    }
    bool windowsOnly = EqualsIgnoringCase(text, "LocalService") ||
                       EqualsIgnoringCase(text, "NetworkService");
    if (windowsOnly || !IsLinuxUserName(text)) {
        return Refuse(refusal, "account", text, "LocalSystem, virtual or a Linux user name");
    }
    *account = accountUser;
    *userName = text;
    return true;
}

// Prints the text with each control character as \xHH, so that the
// message stays one line.
void PrintShown(const char* text)
{
    for (const char* c = text; *c != '\0'; c++) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            printf("\\x%02x", byte);
        } else {
            putchar(*c);
        }
    }
}

// One value the unit file would not hold as written: refused, naming it.
bool CheckUnitText(const char* verb, const char* name, const char* separator, const char* text)
{
    if (text == nullptr || IsUnitFileText(text)) return true;
    printf("Unable to %s: %s%s", verb, name, separator);
    PrintShown(text);
    printf(" is not allowed: a unit file takes no line end or other control character, and no "
           "backslash at the end of a value.\n");
    return false;
}

}  // namespace

bool CheckUnitValues(const ServiceInstallSettings* settings, OsKind kind, const char* verb)
{
    if (kind != osPosix) return true;
    bool fits = CheckUnitText(verb, "displayname", "=", settings->displayName) &&
                CheckUnitText(verb, "description", "=", settings->description) &&
                CheckUnitText(verb, "the executable's path", " ", settings->executablePath) &&
                CheckUnitText(verb, serviceConfig.workDir != nullptr ? "workdir" : "the INI file's folder",
                              serviceConfig.workDir != nullptr ? "=" : " ", settings->workDir);
    for (const char* const* name = settings->dependencies; fits && name != nullptr && *name != nullptr;
         name++) {
        fits = CheckUnitText(verb, "depends", " names ", *name);
    }
    return fits;
}

bool EqualsIgnoringCase(const char* text, const char* name)
{
    for (;; text++, name++) {
        char a = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        char b = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
        if (a != b) return false;
        if (a == '\0') return true;
    }
}

bool ParseUnsigned(const char* text, uint32_t max, uint32_t* value)
{
    if (text == nullptr || text[0] == '\0') return false;
    uint64_t number = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + static_cast<uint32_t>(*c - '0');
        if (number > max) return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

bool ReadInstallSettings(ServiceInstallSettings* settings, GrowingText* message)
{
    *settings = ServiceInstallSettings();
    settings->serviceName = serviceConfig.serviceName;
    settings->displayName = serviceConfig.displayName;
    settings->description = serviceConfig.description;
    int startType = startAuto;
    int account = accountLocalSystem;
    uint32_t stopTimeout = 0;
    uint32_t exitGrace = 0;
    Refusal refusal = {message};
    bool known =
        ReadChoice(&refusal, "starttype", serviceConfig.startType, kStartTypes,
                   sizeof kStartTypes / sizeof kStartTypes[0], "auto, delayed, manual or disabled",
                   &startType) &&
        ReadAccount(&refusal, serviceConfig.account, &account, &settings->userName) &&
        ReadSeconds(&refusal, "restart", serviceConfig.restart, &settings->restartSeconds) &&
        ReadSeconds(&refusal, "stoptimeout", serviceConfig.stopTimeout, &stopTimeout) &&
        ReadSeconds(&refusal, "exitgrace", serviceConfig.exitGrace, &exitGrace) &&
        ReadDependencies(&refusal, serviceConfig.depends, &settings->dependencies);
    if (!known) return false;
    settings->startType = static_cast<ServiceStartType>(startType);
    settings->account = static_cast<ServiceAccount>(account);
    // No timeout (0) leaves the system's own default: tether then waits as
    // long as an application that took the request takes.
    if (stopTimeout != 0) {
        ParseExitGrace(serviceConfig.exitGrace, &exitGrace);
        settings->stopTimeoutSeconds = stopTimeout + exitGrace;
        uint64_t millis = uint64_t{settings->stopTimeoutSeconds} * 1000 + kShutdownMarginMillis;
        settings->shutdownTimeoutMillis =
            millis > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(millis);
    }
    return true;
}
