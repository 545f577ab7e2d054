#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "os/os.h"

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
