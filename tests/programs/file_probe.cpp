// Creates and opens files through the OS seam only, one line per step, so
// that a suite can plant links at the names and see what the seam does.
//
//   file_probe <step> <path> [<step> <path>]...
//
// A step is mkdir, create (a new file), append, fill or lock; each prints
// "<step> ok" or "<step> failed <code>". A file made or opened is written
// one line (fill: 1 MiB in one write) and closed; a lock is kept until the
// program ends.
#include <stdio.h>
#include <string.h>

#include <string>

#include "os/os.h"

namespace {

const char kLine[] = "file_probe\n";
const size_t kFillSize = 1024 * 1024;

// The step's failure code, read right after the call that failed; 0: done.
uint32_t Write(OsFile file, const std::string& data)
{
    if (file == nullptr) return OsLastError();
    uint32_t code = OsWriteFile(file, data.data(), data.size()) ? 0 : OsLastError();
    OsCloseFile(file);
    return code;
}

uint32_t Step(const std::string& step, const char* path)
{
    if (step == "mkdir") return OsMakeDirectory(path) ? 0 : OsLastError();
    bool held = false;
    if (step == "lock") return OsLockFile(path, &held) != nullptr ? 0 : OsLastError();
    if (step == "create") return Write(OsCreateNewFile(path), kLine);
    uint64_t size = 0;
    bool foreign = false;
    if (step == "append") return Write(OsOpenAppendFile(path, &size, &foreign), kLine);
    if (step == "fill") {
        return Write(OsOpenAppendFile(path, &size, &foreign), std::string(kFillSize, '.'));
    }
    fprintf(stderr, "file_probe: unknown step %s\n", step.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        fprintf(stderr, "usage: file_probe STEP PATH [STEP PATH]...\n");
        return 2;
    }
    for (int index = 1; index + 1 < argc; index += 2) {
        uint32_t code = Step(argv[index], argv[index + 1]);
        if (code == 0) {
            printf("%s ok\n", argv[index]);
        } else {
            printf("%s failed %u\n", argv[index], code);
        }
    }
    return 0;
}
