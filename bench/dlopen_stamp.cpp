// Preloaded by "run.py --phases": writes "tether-bench dlopen <ns>" to
// standard output, with the CLOCK_MONOTONIC time, when the process first
// loads libjvm.so. It splits the time to main into the program's own part
// (before the load) and the runtime's part (after it), which every program
// shares. With TETHER_BENCH_STAMP_EXIT set the process ends right after the
// stamp, so that the program's own part can be timed many times over.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

bool stamped;

void WriteStamp()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long nanos =
        static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec;
    char line[64] = "tether-bench dlopen ";
    size_t at = strlen(line);
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + nanos % 10);
        nanos /= 10;
    } while (nanos > 0);
    while (count > 0) line[at++] = digits[--count];
    line[at++] = '\n';
    ssize_t written = write(1, line, at);
    (void)written;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode)
{
    typedef void* (*DlopenFunction)(const char*, int);
    static DlopenFunction next = reinterpret_cast<DlopenFunction>(dlsym(RTLD_NEXT, "dlopen"));
    if (!stamped && file != nullptr && strstr(file, "libjvm.so") != nullptr) {
        stamped = true;
        WriteStamp();
        if (getenv("TETHER_BENCH_STAMP_EXIT") != nullptr) _exit(0);
    }
    return next(file, mode);
}
