#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "os/os.h"

OsKind OsCurrentKind()
{
    return osPosix;
}

uint32_t OsLastError()
{
    return static_cast<uint32_t>(errno);
}

bool OsAccessDenied(uint32_t code)
{
    return code == EACCES || code == EPERM;
}

char* OsSystemMessage(uint32_t code)
{
    return strdup(strerror(static_cast<int>(code)));
}

void OsFreeSystemMessage(char* text)
{
    free(text);
}

const char* OsEnvironmentValue(const char* name)
{
    return getenv(name);
}

bool OsSetEnvironmentValue(const char* name, const char* value)
{
    // Both refuse an empty name and one with '=' (EINVAL).
    return value[0] == '\0' ? unsetenv(name) == 0 : setenv(name, value, 1) == 0;
}

namespace {

const size_t kStartedPathSize = 4096;

// The path the program was started by, made absolute; empty when it
// cannot be had. Written by the first OsExecutablePath call, on the
// entry's thread before any other thread exists; read-only afterwards.
char startedPath[kStartedPathSize];
bool startedPathKnown = false;
int startedPathError = 0;

// Drops "." segments and doubled slashes, in place: the shared code finds
// the executable's folder and the one above it by cutting at slashes, and
// "bin/./japp" or "bin//japp" would cut in the wrong place. ".." stays, as
// only the system knows where it leads through links.
void DropEmptySegments(char* path)
{
    char* to = path;
    for (const char* from = path; *from != '\0';) {
        bool doubled = from[0] == '/' && from[1] == '/';
        bool dot = from[0] == '/' && from[1] == '.' && (from[2] == '/' || from[2] == '\0');
        if (doubled || dot) {
            from += doubled ? 1 : 2;
            continue;
        }
        *to++ = *from++;
    }
    *to = '\0';
}

bool SameFile(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// /proc/self/exe names a symbolic link's target; the path handed to execve
// (AT_EXECFN) keeps the link, so that one installed copy reads the INI file
// beside each link. It is taken only while it still names this very file:
// a path that was moved, or the /dev/fd path of fexecve, falls back to
// /proc/self/exe. A relative path is made absolute at once, before anything
// can change the working directory.
void FindStartedPath()
{
    startedPathKnown = true;
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (started != nullptr && SameFile(started, "/proc/self/exe")) {
        int length;
        if (started[0] == '/') {
            length = snprintf(startedPath, sizeof startedPath, "%s", started);
        } else {
            char directory[kStartedPathSize];
            length = getcwd(directory, sizeof directory) == nullptr
                ? -1
                : snprintf(startedPath, sizeof startedPath, "%s/%s", directory, started);
        }
        if (length > 0 && static_cast<size_t>(length) < sizeof startedPath) {
            DropEmptySegments(startedPath);
            return;
        }
    }
    ssize_t length = readlink("/proc/self/exe", startedPath, sizeof startedPath);
    if (length <= 0) {
        startedPathError = errno;
        length = 0;
    } else if (static_cast<size_t>(length) >= sizeof startedPath) {
        startedPathError = ENAMETOOLONG;
        length = 0;
    }
    startedPath[length] = '\0';
}

}  // namespace

uint32_t OsExecutablePath(char* buffer, uint32_t size)
{
    if (size == 0) return 0;
    if (!startedPathKnown) FindStartedPath();
    size_t length = strlen(startedPath);
    if (length == 0) {
        buffer[0] = '\0';
        errno = startedPathError;
        return 0;
    }
    // A path that does not fit is no path at all, never a cut one.
    if (length >= size) {
        buffer[0] = '\0';
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(buffer, startedPath, length + 1);
    return static_cast<uint32_t>(length);
}

uint32_t OsTextCharacters(const char* text)
{
    uint32_t count = 0;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != '\0') {
        // The sequence's length by its lead byte; a byte that leads none,
        // or a sequence cut short, is one character of its own.
        size_t length = *at >= 0xf0 && *at <= 0xf4 ? 4 : *at >= 0xe0 ? 3 : *at >= 0xc2 ? 2 : 1;
        if (*at >= 0xf5) length = 1;
        size_t whole = 1;
        while (whole < length && (at[whole] & 0xc0) == 0x80) whole++;
        if (whole < length) length = 1;
        // Past the basic plane a character is two units.
        count += length == 4 ? 2 : 1;
        at += length;
    }
    return count;
}

bool OsPathExists(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0;
}

uint32_t OsReadFileStart(const char* path, uint8_t* buffer, uint32_t size)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    uint32_t total = 0;
    while (total < size) {
        ssize_t read = ::read(file, buffer + total, size - total);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        total += static_cast<uint32_t>(read);
    }
    close(file);
    return total;
}

bool OsResolvePath(const char* path, char* buffer, uint32_t size)
{
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return false;
    size_t length = strlen(resolved);
    bool fits = length < size;
    if (fits) {
        memcpy(buffer, resolved, length + 1);
    } else {
        errno = ENAMETOOLONG;
    }
    free(resolved);
    return fits;
}

void OsSleep(uint32_t milliseconds)
{
    struct timespec span = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
}

bool OsMonotonicMicros(int64_t* micros)
{
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    *micros = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    return true;
}
