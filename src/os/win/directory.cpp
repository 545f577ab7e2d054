#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "os/os.h"

bool OsListDirectory(const char* directory, DirectoryVisitor visit, void* context)
{
    size_t length = strlen(directory);
    bool separated = length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/');
    // Room for a separator, the star and the NUL: "logs" (4) becomes "logs\*", 7 bytes in all.
    char* pattern = static_cast<char*>(malloc(length + 3));
    if (pattern == nullptr) return false;
    memcpy(pattern, directory, length);
    memcpy(pattern + length, separated ? "*" : "\\*", separated ? 2 : 3);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    free(pattern);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
        visit(found.cFileName, context);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}
