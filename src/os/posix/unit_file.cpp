#include "os/posix/unit_file.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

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

bool IsUserName(const char* name)
{
    if (name[0] == '\0' || name[0] == '-' || strlen(name) > 31) return false;
    for (const char* c = name; *c != '\0'; c++) {
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '_' && *c != '-' && *c != '.') return false;
    }
    return true;
}

// Which account runs the service. LocalSystem is the system's own account
// on Windows, root here; "virtual", an account made for the service alone,
// is systemd's dynamic user; any other text names a Linux user.
bool AppendAccount(UnitText* text, const char* account)
{
    if (account == nullptr || strcmp(account, "LocalSystem") == 0) return true;
    if (strcmp(account, "virtual") == 0) {
        Append(text, "DynamicUser=yes\n");
        return true;
    }
    if (!IsUserName(account)) return false;
    Append(text, "User=%s\n", account);
    return true;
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
    Append(&text, "\n\n[Service]\nType=notify\nExecStart=\"");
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
    if (!AppendAccount(&text, settings->account)) return false;
    Append(&text, "\n[Install]\nWantedBy=multi-user.target\n");
    return text.fits;
}
