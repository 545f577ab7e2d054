#include "os/posix/unit_file.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/base.h"

namespace {

// The text being written, and whether everything fitted so far.
struct UnitText {
    char* buffer;
    size_t size;
    size_t length;
    bool fits;
};

void Append(UnitText* text, const char* format, ...)
{
    if (!text->fits) return;
    va_list arguments;
    va_start(arguments, format);
    int added = vsnprintf(text->buffer + text->length, text->size - text->length, format,
                          arguments);
    va_end(arguments);
    if (added < 0 || static_cast<size_t>(added) >= text->size - text->length) {
        text->fits = false;
        return;
    }
    text->length += static_cast<size_t>(added);
}

// systemd expands "%" specifiers in these settings; in ExecStart= it also
// reads quotes and backslashes. "$" is taken as written in the executable's
// path: its variables are expanded in the arguments only, and there are none.
void AppendValue(UnitText* text, const char* value, bool commandLine)
{
    // A line end would start a setting of its own, a backslash at the end
    // join the next line: nothing escapes either.
    if (!IsUnitFileText(value)) text->fits = false;
    for (const char* c = value; *c != '\0'; c++) {
        if (*c == '%') {
            Append(text, "%%%%");
        } else if (commandLine && (*c == '"' || *c == '\\')) {
            Append(text, "\\%c", *c);
        } else {
            Append(text, "%c", *c);
        }
    }
}

// Which account runs the service. LocalSystem is the system's own account
// on Windows, root here; "virtual", an account made for the service alone,
// is systemd's dynamic user; a Linux user is named as it is.
bool AppendAccount(UnitText* text, const ServiceInstallSettings* settings)
{
    switch (settings->account) {
    case accountVirtual:
        Append(text, "DynamicUser=yes\n");
        return true;
    case accountUser:
        if (settings->userName == nullptr || !IsLinuxUserName(settings->userName)) return false;
        Append(text, "User=%s\n", settings->userName);
        return true;
    case accountLocalSystem:
        return true;
    default:  // Windows' own accounts have no counterpart here
        return false;
    }
}

// A dependency as systemd names units: a name with no unit type is a
// service's.
void AppendUnitNames(UnitText* text, const char* const* names)
{
    static const char* const kUnitTypes[] = {".service", ".socket", ".target", ".mount",
                                             ".automount", ".swap", ".device", ".path",
                                             ".timer", ".slice", ".scope"};
    for (const char* const* name = names; *name != nullptr; name++) {
        // Blanks separate the names of the list: no name holds one, nor is
        // any empty.
        if (**name == '\0' || strchr(*name, ' ') != nullptr) text->fits = false;
        Append(text, name == names ? "" : " ");
        AppendValue(text, *name, false);
        size_t length = strlen(*name);
        bool typed = false;
        for (const char* type : kUnitTypes) {
            size_t typeLength = strlen(type);
            typed = typed || (length > typeLength && strcmp(*name + length - typeLength, type) == 0);
        }
        if (!typed) Append(text, ".service");
    }
}

// Windows starts a service's dependencies first and refuses to start it
// without them: After= and Requires= together.
void AppendDependencies(UnitText* text, const char* const* names)
{
    if (names == nullptr || names[0] == nullptr) return;
    Append(text, "After=");
    AppendUnitNames(text, names);
    Append(text, "\nRequires=");
    AppendUnitNames(text, names);
    Append(text, "\n");
}

}  // namespace

bool IsUnitName(const char* name)
{
    size_t length = strlen(name);
    if (length == 0 || length > 255 - strlen(".service")) return false;
    for (const char* c = name; *c != '\0'; c++) {
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && strchr(":-_.\\", *c) == nullptr) return false;
    }
    return true;
}

bool FormatUnitFile(const ServiceInstallSettings* settings, char* buffer, size_t size)
{
    UnitText text = {buffer, size, 0, size > 0};
    if (size > 0) buffer[0] = '\0';
    Append(&text, "# Written by tether -install; tether -remove deletes it.\n[Unit]\nDescription=");
    AppendValue(&text, settings->displayName, false);
    if (settings->description != nullptr) {
        Append(&text, " - ");
        AppendValue(&text, settings->description, false);
    }
    Append(&text, "\n");
    AppendDependencies(&text, settings->dependencies);
    Append(&text, "\n[Service]\nType=notify\nExecStart=\"");
    AppendValue(&text, settings->executablePath, true);
    Append(&text, "\"\nWorkingDirectory=");
    AppendValue(&text, settings->workDir, false);
    Append(&text, "\n");
    if (settings->stopTimeoutSeconds > 0) {
        Append(&text, "TimeoutStopSec=%u\n", settings->stopTimeoutSeconds + kStopTimeoutMargin);
    }
    if (settings->restartSeconds > 0) {
        Append(&text, "Restart=on-failure\nRestartSec=%u\n", settings->restartSeconds);
    }
    if (!AppendAccount(&text, settings)) return false;
    Append(&text, "\n[Install]\nWantedBy=multi-user.target\n");
    return text.fits;
}

bool UnitProgram(const char* text, char* buffer, size_t size)
{
    if (size == 0) return false;
    const char key[] = "ExecStart=";
    for (const char* line = text; *line != '\0';) {
        const char* end = line + strcspn(line, "\n");
        const char* at = line + strspn(line, " \t");
        line = *end == '\n' ? end + 1 : end;
        if (strncmp(at, key, sizeof key - 1) != 0) continue;
        at += sizeof key - 1;
        at += strspn(at, " \t");
        if (at >= end) continue;
        bool quoted = *at == '"';
        if (quoted) at++;
        size_t used = 0;
        while (at < end && (quoted ? *at != '"' : *at != ' ' && *at != '\t')) {
            char c = *at++;
            if (c == '\\' && at < end) {
                c = *at++;
            } else if (c == '%' && at < end && *at == '%') {
                at++;
            }
            if (used + 1 >= size) return false;
            buffer[used++] = c;
        }
        buffer[used] = '\0';
        return true;
    }
    buffer[0] = '\0';
    return true;
}

namespace {

// The value of "key=" at the start of a line of text, up to its line end,
// into buffer; empty when the key is missing.
void UnitProperty(const char* text, const char* key, char* buffer, size_t size)
{
    size_t keyLength = strlen(key);
    buffer[0] = '\0';
    for (const char* line = text; *line != '\0';) {
        size_t length = strcspn(line, "\n");
        if (length > keyLength && strncmp(line, key, keyLength) == 0 && line[keyLength] == '=') {
            size_t valueLength = length - keyLength - 1;
            if (valueLength >= size) valueLength = size - 1;
            memcpy(buffer, line + keyLength + 1, valueLength);
            buffer[valueLength] = '\0';
            return;
        }
        line += length;
        if (*line == '\n') line++;
    }
}

// The number the value starts with; 0 for none, and for one past 32 bits,
// which no process id or exit status is.
uint32_t UnitNumber(const char* text, const char* key)
{
    char value[32];
    UnitProperty(text, key, value, sizeof value);
    uint64_t number = 0;
    for (const char* c = value; *c >= '0' && *c <= '9'; c++) {
        number = number * 10 + static_cast<uint32_t>(*c - '0');
        if (number > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(number);
}

uint32_t UnitState(const char* active, const char* sub)
{
    if (strcmp(active, "active") == 0 || strcmp(active, "reloading") == 0) return kServiceRunning;
    // Waiting for its next start after a failure, the service is not running.
    if (strcmp(active, "activating") == 0) {
        return strcmp(sub, "auto-restart") == 0 ? kServiceStopped : kServiceStartPending;
    }
    if (strcmp(active, "deactivating") == 0) return kServiceStopPending;
    return kServiceStopped;
}

}  // namespace

bool ParseUnitStatus(const char* text, ServiceStatusRecord* status, uint32_t* processId)
{
    char active[32];
    char sub[32];
    char result[32];
    UnitProperty(text, "ActiveState", active, sizeof active);
    UnitProperty(text, "SubState", sub, sizeof sub);
    UnitProperty(text, "Result", result, sizeof result);
    if (active[0] == '\0') return false;
    *status = ServiceStatusRecord();
    status->dwServiceType = kServiceWin32OwnProcess;
    status->dwCurrentState = UnitState(active, sub);
    uint32_t exitStatus = UnitNumber(text, "ExecMainStatus");
    if (strcmp(result, "success") == 0 || result[0] == '\0') {
        status->dwWin32ExitCode = kNoError;
    } else if (strcmp(result, "exit-code") == 0) {
        status->dwWin32ExitCode = kErrorServiceSpecificError;
        status->dwServiceSpecificExitCode = exitStatus;
    } else if (strcmp(result, "signal") == 0 || strcmp(result, "core-dump") == 0) {
        status->dwWin32ExitCode = kErrorServiceSpecificError;
        status->dwServiceSpecificExitCode = 128 + exitStatus;
    } else {
        status->dwWin32ExitCode = 1;
    }
    *processId = UnitNumber(text, "MainPID");
    return true;
}
