// The service manager's administration side on POSIX systems: systemd.
// A service is a unit file in /etc/systemd/system; everything else goes
// through systemctl, whose own messages reach the user on standard error.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

#include "base/base.h"
#include "os/os.h"
#include "os/posix/unit_file.h"

extern char** environ;

namespace {

const char kUnitDirectory[] = "/etc/systemd/system";

// The one service a command works on. Written by the command's own thread.
struct UnitRecord {
    char name[256];  // with ".service"
    char path[512];
};
UnitRecord unit;
int managerTag;

OsServiceHandle UnitHandle()
{
    return reinterpret_cast<OsServiceHandle>(&unit);
}

bool SetUnit(const char* serviceName)
{
    if (!IsUnitName(serviceName)) {
        errno = EINVAL;
        return false;
    }
    snprintf(unit.name, sizeof unit.name, "%s.service", serviceName);
    snprintf(unit.path, sizeof unit.path, "%s/%s", kUnitDirectory, unit.name);
    return true;
}

// Runs systemctl with these arguments (null-terminated), its standard
// output into output when given; true when it ends with status 0. A
// systemctl that failed leaves EIO: its own message says more.
bool RunSystemctl(const char* const* arguments, char* output, size_t size)
{
    int pipeEnds[2] = {-1, -1};
    if (output != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output != nullptr) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    pid_t child = 0;
    int error = posix_spawnp(&child, "systemctl", &actions, nullptr,
                             const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    size_t length = 0;
    if (output != nullptr) {
        close(pipeEnds[1]);
        ssize_t got;
        while (error == 0 && length + 1 < size &&
               ((got = read(pipeEnds[0], output + length, size - 1 - length)) > 0 ||
                (got < 0 && errno == EINTR))) {
            if (got > 0) length += static_cast<size_t>(got);
        }
        output[length] = '\0';
        close(pipeEnds[0]);
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    errno = EIO;
    return false;
}

bool Systemctl(const char* verb, const char* option)
{
    const char* arguments[] = {"systemctl", verb, option, unit.name, nullptr};
    return RunSystemctl(arguments, nullptr, 0);
}

bool ReloadSystemd()
{
    const char* arguments[] = {"systemctl", "daemon-reload", nullptr};
    return RunSystemctl(arguments, nullptr, 0);
}

// The unit's status as the service manager of Windows reports it.
bool QueryUnit(ServiceStatusRecord* status, uint32_t* processId)
{
    const char* arguments[] = {"systemctl", "show", "--property", kUnitStatusProperties,
                               unit.name, nullptr};
    char text[512];
    if (!RunSystemctl(arguments, text, sizeof text)) return false;
    if (ParseUnitStatus(text, status, processId)) return true;
    errno = EPROTO;
    return false;
}

// Writes a new file at path, which must not be there; on failure nothing
// stays.
bool WriteNewFile(const char* path, const char* text)
{
    int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return false;
    size_t length = strlen(text);
    ssize_t written = write(file, text, length);
    int error = written == static_cast<ssize_t>(length) ? 0 : (written < 0 ? errno : ENOSPC);
    if (error == 0 && fsync(file) != 0) error = errno;
    if (close(file) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    unlink(path);
    errno = error;
    return false;
}

// free, keeping errno for the caller to read.
void FreeKeepingError(void* block)
{
    int error = errno;
    free(block);
    errno = error;
}

// The unit's text for these settings, to free; null (EINVAL) when it
// cannot be written.
char* UnitText(const ServiceInstallSettings* settings)
{
    // Room for every value twice over (escaped, each '%' written twice),
    // each dependency in two lines, and the settings' own words.
    size_t size = 4096;
    for (const char* value : {settings->displayName, settings->description,
                              settings->executablePath, settings->workDir, settings->userName}) {
        if (value != nullptr) size += 2 * strlen(value);
    }
    for (const char* const* name = settings->dependencies; name != nullptr && *name != nullptr;
         name++) {
        size += 4 * (strlen(*name) + sizeof ".service");
    }
    char* text = static_cast<char*>(AllocOrDie(size));
    if (FormatUnitFile(settings, text, size)) return text;
    free(text);
    errno = EINVAL;
    return nullptr;
}

// Started on demand or never: not enabled, so that no boot starts it.
bool StartsAtBoot(ServiceStartType startType)
{
    return startType == startAuto || startType == startDelayed;
}

}  // namespace

bool OsServiceManagerPresent()
{
    // How systemd's own tools tell that it runs the system.
    return access("/run/systemd/system", F_OK) == 0;
}

OsServiceHandle OsOpenServiceManager()
{
    return reinterpret_cast<OsServiceHandle>(&managerTag);
}

OsServiceHandle OsCreateService(OsServiceHandle, const ServiceInstallSettings* settings)
{
    if (!SetUnit(settings->serviceName)) return nullptr;
    char* text = UnitText(settings);
    bool written = text != nullptr && WriteNewFile(unit.path, text);
    FreeKeepingError(text);
    if (!written) return nullptr;
    bool atBoot = StartsAtBoot(settings->startType);
    if (ReloadSystemd() && (!atBoot || Systemctl("enable", "--quiet"))) return UnitHandle();
    // Nothing stays registered from a failed install.
    int error = errno;
    unlink(unit.path);
    ReloadSystemd();
    errno = error;
    return nullptr;
}

OsServiceHandle OsOpenService(OsServiceHandle, const char* serviceName)
{
    if (!SetUnit(serviceName)) return nullptr;
    if (access(unit.path, F_OK) != 0) return nullptr;
    return UnitHandle();
}

bool OsQueryServiceProgram(OsServiceHandle, char* buffer, uint32_t size)
{
    // A unit file is a few lines; one far longer is none of tether's.
    static char text[65536];
    int file = open(unit.path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    size_t length = 0;
    ssize_t got = 0;
    while (length + 1 < sizeof text &&
           ((got = read(file, text + length, sizeof text - 1 - length)) > 0 ||
            (got < 0 && errno == EINTR))) {
        if (got > 0) length += static_cast<size_t>(got);
    }
    int error = got < 0 ? errno : 0;
    close(file);
    if (error != 0) {
        errno = error;
        return false;
    }
    text[length] = '\0';
    if (UnitProgram(text, buffer, size)) return true;
    errno = ENAMETOOLONG;
    return false;
}

bool OsChangeService(OsServiceHandle, const ServiceInstallSettings* settings)
{
    char* text = UnitText(settings);
    if (text == nullptr) return false;
    // The new text beside the unit, then renamed over it: systemd, or a
    // failure half-way, finds the old unit or the new one, never a part.
    char newPath[sizeof unit.path + 8];
    snprintf(newPath, sizeof newPath, "%s.new", unit.path);
    unlink(newPath);
    bool written = WriteNewFile(newPath, text);
    FreeKeepingError(text);
    if (!written) return false;
    if (rename(newPath, unit.path) != 0) {
        int error = errno;
        unlink(newPath);
        errno = error;
        return false;
    }
    // A running service keeps running as it was started.
    return ReloadSystemd() && (StartsAtBoot(settings->startType) ? Systemctl("enable", "--quiet")
                                                                 : Systemctl("disable", "--quiet"));
}

bool OsLockServiceCommands(const char*, bool)
{
    return true;
}

ServiceErrorKind OsClassifyServiceError(uint32_t code)
{
    switch (code) {
    case ENOENT:
        return serviceMissing;
    case EEXIST:
        return serviceExists;
    case ESRCH:
        return serviceNotActive;
    default:
        return serviceErrorOther;
    }
}

bool OsConfigureService(OsServiceHandle, const ServiceInstallSettings*)
{
    // The unit file carries every setting already.
    return true;
}

bool OsStartService(OsServiceHandle)
{
    // systemctl waits until the service is ready or has failed. A failed
    // start is no refused request: the state read next tells of it, and
    // systemctl's own message has said why.
    const char* arguments[] = {"systemctl", "start", unit.name, nullptr};
    return RunSystemctl(arguments, nullptr, 0) || errno == EIO;
}

bool OsControlService(OsServiceHandle, uint32_t control, ServiceStatusRecord* status)
{
    if (control != kServiceControlStop) {
        errno = EINVAL;
        return false;
    }
    uint32_t processId = 0;
    if (!QueryUnit(status, &processId)) return false;
    if (status->dwCurrentState == kServiceStopped) {
        errno = ESRCH;
        return false;
    }
    if (!Systemctl("stop", "--no-block")) return false;
    *status = ServiceStatusRecord();
    status->dwCurrentState = kServiceStopPending;
    return true;
}

bool OsQueryServiceStatus(OsServiceHandle, ServiceStatusRecord* status)
{
    uint32_t processId = 0;
    return QueryUnit(status, &processId);
}

bool OsQueryServiceProcess(OsServiceHandle, ServiceStatusRecord* status, uint32_t* processId)
{
    return QueryUnit(status, processId);
}

bool OsDeleteService(OsServiceHandle)
{
    if (!Systemctl("disable", "--quiet")) return false;
    if (unlink(unit.path) != 0) return false;
    return ReloadSystemd();
}

void OsCloseServiceHandle(OsServiceHandle)
{
}
