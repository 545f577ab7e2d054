// Files and the separate process of the start cache.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/os.h"

extern char** environ;

namespace {

// The seam's opaque handle carries the descriptor plus one, so that
// descriptor 0 is not a null handle.
OsFile ToHandle(int descriptor)
{
    // A failed open becomes a null handle, with errno still as open left it.
    if (descriptor < 0) return nullptr;
    return reinterpret_cast<OsFile>(static_cast<intptr_t>(descriptor) + 1);
}

// Undoes ToHandle: descriptor 3 travels as 4 and comes back as 3. A null handle gives -1, which
// system calls refuse with EBADF.
int ToDescriptor(OsFile file)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

// A full disk takes part of a write, then fails: that part is cut off
// again, so that the file ends where it ended before (the write went to
// its end), and what is written elsewhere instead is not there twice.
void CutOff(int descriptor, size_t written)
{
    if (written == 0) return;
    int error = errno;
    struct stat info;
    bool cut = fstat(descriptor, &info) == 0 && static_cast<uint64_t>(info.st_size) >= written &&
               ftruncate(descriptor, info.st_size - static_cast<off_t>(written)) == 0;
    // A file that cannot be cut keeps the part: the write's error is the one to tell.
    (void)cut;
    errno = error;
}

}  // namespace

// Every create and append below opens with O_NOFOLLOW: a link planted at
// the name would have a root process create or append to any file.

bool OsQueryFileStatus(const char* path, OsFileStatus* status)
{
    struct stat info;
    if (stat(path, &info) != 0) return false;
    status->isDirectory = S_ISDIR(info.st_mode);
    status->size = static_cast<uint64_t>(info.st_size);
    status->modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status->ownerTrusted = info.st_uid == geteuid() || info.st_uid == 0;
    status->othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    status->sticky = (info.st_mode & S_ISVTX) != 0;
    status->volume = static_cast<uint64_t>(info.st_dev);
    status->fileIndex = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool OsQueryFreeSpace(const char* directory, uint64_t* bytes)
{
    struct statvfs info;
    if (statvfs(directory, &info) != 0) return false;
    *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool OsMakeDirectory(const char* path)
{
    // The umask can take permissions away, never add them.
    if (mkdir(path, 0700) == 0) return true;
    struct stat info;
    if (errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return true;
    return false;
}

bool OsRemoveOthersWrite(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return chmod(path, info.st_mode & ~(S_IWGRP | S_IWOTH) & 07777) == 0;
}

bool OsRemoveFile(const char* path)
{
    return unlink(path) == 0;
}

bool OsRenameFile(const char* from, const char* to)
{
    // An existing target is replaced in one step; across file systems rename fails with EXDEV.
    return rename(from, to) == 0;
}

OsFile OsOpenFileForReading(const char* path)
{
    return ToHandle(open(path, O_RDONLY | O_CLOEXEC));
}

OsFile OsCreateNewFile(const char* path)
{
    return ToHandle(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

// Returns 0 at end of file and -1 on error. The count may be below size, so a caller wanting more
// must call again.
int64_t OsReadFile(OsFile file, void* buffer, size_t size)
{
    for (;;) {
        ssize_t count = read(ToDescriptor(file), buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

bool OsWriteFile(OsFile file, const void* data, size_t size)
{
    int descriptor = ToDescriptor(file);
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t count = write(descriptor, bytes + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            CutOff(descriptor, done);
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

bool OsCloseFile(OsFile file)
{
    return close(ToDescriptor(file)) == 0;
}

OsFile OsLockFile(const char* path, bool* held)
{
    *held = false;
    int descriptor = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) return nullptr;
    // flock, not fcntl: an fcntl lock would go with any close of the file
    // in this process, and is not seen by another open in it.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        *held = error == EWOULDBLOCK;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    return ToHandle(descriptor);
}

namespace {

bool Omitted(const char* entry, const char* const* omit)
{
    for (const char* const* name = omit; *name != nullptr; name++) {
        size_t length = strlen(*name);
        if (strncmp(entry, *name, length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

}  // namespace

bool OsRunProcess(char** argv, const char* const* omit, int* exitCode)
{
    size_t count = 0;
    while (environ[count] != nullptr) count++;
    char** environment = static_cast<char**>(calloc(count + 1, sizeof(char*)));
    if (environment == nullptr) return false;
    size_t kept = 0;
    for (size_t i = 0; i < count; i++) {
        if (!Omitted(environ[i], omit)) environment[kept++] = environ[i];
    }

    // Whatever the calling thread blocks, the child starts with nothing
    // blocked, as any program started from the console.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child;
    int error = posix_spawn(&child, argv[0], nullptr, &attributes, argv, environment);
    posix_spawnattr_destroy(&attributes);
    free(environment);
    if (error != 0) {
        errno = error;
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

OsFile OsOpenAppendFile(const char* path, uint64_t* size, bool* foreign)
{
    // Non-blocking for the open alone: a FIFO without a reader then fails
    // (ENXIO, as a socket does) rather than holding the service.
    *foreign = false;
    int descriptor =
        open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (descriptor < 0) {
        *foreign = errno == ENXIO;
        return nullptr;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        int error = errno;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    int flags = fcntl(descriptor, F_GETFL);
    *foreign = !S_ISREG(info.st_mode) || (info.st_uid != geteuid() && info.st_uid != 0);
    if (*foreign || flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        errno = EPERM;
        return nullptr;
    }
    *size = static_cast<uint64_t>(info.st_size);
    return ToHandle(descriptor);
}

bool OsSetWorkingDirectory(const char* path)
{
    return chdir(path) == 0;
}

void OsSetServiceName(const char*)
{
}
