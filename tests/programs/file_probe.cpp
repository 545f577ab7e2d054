// Creates and opens files through the OS seam only, one line per step, so
// that a suite can plant links at the names and see what the seam does.
//
//   file_probe <step> <path> [<step> <path>]...
//
// A step is mkdir, create (a new file), append or lock; each prints
// "<step> ok" or "<step> failed <code>". A file made or opened is written
// one line and closed, a lock is kept until the program ends.
#include <stdio.h>
#include <string.h>

#include "os/os.h"

namespace {

const char kLine[] = "file_probe\n";

bool Write(OsFile file)
{
    return OsWriteFile(file, kLine, sizeof kLine - 1) && OsCloseFile(file);
}

bool Step(const char* step, const char* path)
{
    if (strcmp(step, "mkdir") == 0) return OsMakeDirectory(path);
    if (strcmp(step, "lock") == 0) return OsLockFile(path) != nullptr;
    OsFile file = nullptr;
    if (strcmp(step, "create") == 0) {
        file = OsCreateNewFile(path);
    } else if (strcmp(step, "append") == 0) {
        uint64_t size = 0;
        file = OsOpenAppendFile(path, &size);
    } else {
        fprintf(stderr, "file_probe: unknown step %s\n", step);
        return false;
    }
    return file != nullptr && Write(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        fprintf(stderr, "usage: file_probe STEP PATH [STEP PATH]...\n");
        return 2;
    }
    for (int index = 1; index + 1 < argc; index += 2) {
        if (Step(argv[index], argv[index + 1])) {
            printf("%s ok\n", argv[index]);
        } else {
            printf("%s failed %u\n", argv[index], OsLastError());
        }
    }
    return 0;
}
