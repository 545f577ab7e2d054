#include <errno.h>
#include <stdlib.h>
#include <string.h>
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

char* OsSystemMessage(uint32_t code)
{
    return strdup(strerror(static_cast<int>(code)));
}

void OsFreeSystemMessage(char* text)
{
    free(text);
}

uint32_t OsExecutablePath(char* buffer, uint32_t size)
{
    if (size == 0) return 0;
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    // A path that fills the buffer may have been cut: no path at all.
    if (static_cast<uint32_t>(length) >= size) {
        buffer[0] = '\0';
        errno = ENAMETOOLONG;
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

bool OsPathExists(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0;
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
