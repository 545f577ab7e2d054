// Every value the running service reads at its start, checked with the
// rules it reads them by: the service's start and the commands that
// register it call the same check, so that nothing installs that would
// then refuse to start.
#include <stdio.h>
#include <string.h>

#include "service/service.h"

#include "base/base.h"
#include "service/output.h"

namespace {

// What Windows takes for a service's name and its display name, in
// characters; systemd takes a longer Description=, but one INI file
// serves both systems.
const size_t kMaxNameCharacters = 256;

bool CheckName(const char* key, const char* value, GrowingText* message)
{
    if (value == nullptr) return true;
    size_t characters = OsTextCharacters(value);
    if (characters <= kMaxNameCharacters) return true;
    AppendFormat(message, "%s is %u characters long: use at most %u", key,
                 static_cast<unsigned>(characters), static_cast<unsigned>(kMaxNameCharacters));
    return false;
}

bool CheckStopSettings(GrowingText* message)
{
    uint32_t value = 0;
    const char* port = serviceConfig.stopPortText != nullptr ? serviceConfig.stopPortText : "";
    if (!ParseStopPort(port, &value)) {
        AppendFormat(message, "stopport=%s is not allowed: use a whole number from 1 to 65535",
                     port);
        return false;
    }
    const struct {
        const char* key;
        const char* text;
        bool (*parse)(const char*, uint32_t*);
    } times[] = {{"stoptimeout", serviceConfig.stopTimeout, ParseStopTimeout},
                 {"exitgrace", serviceConfig.exitGrace, ParseExitGrace}};
    for (const auto& time : times) {
        if (time.parse(time.text, &value)) continue;
        AppendFormat(message,
                     "%s=%s is not allowed: use a whole number of seconds from 0 to 4000000",
                     time.key, time.text);
        return false;
    }
    return true;
}

// The folders the service enters and writes its logs to must fit the
// paths it makes of them, in characters as the system counts them;
// whether they exist is the running service's concern (they may be made
// after -install).
bool CheckFolders(GrowingText* message)
{
    if (serviceConfig.workDir == nullptr && serviceConfig.logDir == nullptr) return true;
    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    char path[kLogPathSize];
    const struct {
        const char* key;
        const char* value;
    } folders[] = {{"workdir", serviceConfig.workDir}, {"logdir", serviceConfig.logDir}};
    for (const auto& folder : folders) {
        if (folder.value == nullptr) continue;
        if (ServiceWorkDir(iniPath, folder.value, OsCurrentKind(), path, sizeof path) &&
            OsTextCharacters(path) <= kLogPathCharacters) {
            continue;
        }
        AppendFormat(message, "%s is too long: the folder's path may have at most %u characters",
                     folder.key, static_cast<unsigned>(kLogPathCharacters));
        return false;
    }
    return true;
}

}  // namespace

bool CheckServiceConfig(GrowingText* message)
{
    LogSettings logSettings;
    return CheckName("servicename", serviceConfig.serviceName, message) &&
           CheckName("displayname", serviceConfig.displayName, message) &&
           CheckStopSettings(message) && ReadLogSettings(&logSettings, message) &&
           CheckFolders(message);
}
