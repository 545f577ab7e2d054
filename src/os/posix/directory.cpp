/*
 * Tests whether a file can really be read, and walks a directory, handing each entry's name to a
 * callback.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "os/os.h"

bool OsFileReadable(const char* path)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // A directory opens; only reading it fails (EISDIR).
    char byte;
    // An empty file counts as readable: read returns 0 there, not -1.
    bool readable = read(file, &byte, 1) >= 0;
    // close may overwrite errno, so the error from read is kept across it.
    int error = errno;
    close(file);
    errno = error;
    return readable;
}

bool OsListDirectory(const char* directory, DirectoryVisitor visit, void* context)
{
    DIR* listing = opendir(directory);
    if (listing == nullptr) return false;
    while (const dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        visit(entry->d_name, context);
    }
    closedir(listing);
    return true;
}
