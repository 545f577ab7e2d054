#include "config/profile_file.h"

#include <stdlib.h>
#include <string.h>

#include "base/base.h"
#include "os/os.h"

namespace {

ProfileFile cachedFile;

// Every byte, or those before a read that failed; memory that runs out
// ends the run (AllocOrDie) rather than leave the rest unread.
void ReadWhole(const char* path, ProfileFile* file)
{
    OsFile handle = OsOpenFileForReading(path);
    if (handle == nullptr) {
        file->error = OsLastError();
        return;
    }
    GrowingText text = {nullptr, 0, 0};
    AppendText(&text, "", 0);
    char piece[4096];
    int64_t count;
    while ((count = OsReadFile(handle, piece, sizeof piece)) > 0) {
        AppendText(&text, piece, static_cast<size_t>(count));
    }
    if (count < 0) file->error = OsLastError();
    file->whole = count == 0;
    OsCloseFile(handle);
    file->bytes = text.text;
    file->length = text.length;
}

}  // namespace

const ProfileFile& CachedProfileFile(const char* path)
{
    if (cachedFile.path != nullptr && strcmp(cachedFile.path, path) == 0) return cachedFile;
    free(cachedFile.path);
    free(cachedFile.bytes);
    uint32_t serial = cachedFile.serial + 1;
    cachedFile = ProfileFile();
    cachedFile.serial = serial;
    size_t length = strlen(path);
    cachedFile.path = static_cast<char*>(AllocOrDie(length + 1));
    memcpy(cachedFile.path, path, length + 1);
    ReadWhole(path, &cachedFile);
    return cachedFile;
}

void ResetProfileFile()
{
    free(cachedFile.path);
    free(cachedFile.bytes);
    uint32_t serial = cachedFile.serial;
    cachedFile = ProfileFile();
    cachedFile.serial = serial;
}
