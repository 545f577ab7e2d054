/*
 * Checks that a file can really be read and walks the names in a directory. The two functions
 * share no state. The listing hands each name to the caller's visitor while the search is still
 * open, so a name is only good during that call.
 */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "os/os.h"

bool OsFileReadable(const char* path)
{
    // A directory does not open without backup semantics: access denied.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char byte;
    DWORD read = 0;
    bool readable = ReadFile(file, &byte, 1, &read, nullptr) != 0;
    // CloseHandle may change the thread's last error, so the read's is kept and put back. An empty
    // file counts as readable, since a read of zero bytes succeeds.
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return readable;
}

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
