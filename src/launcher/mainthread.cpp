// The thread that main runs on: one of the launcher's own, whose stack is
// the size that -Xss asks for, or the runtime's default for its threads.
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

// The leading fields of the JNI 1.1 initialisation record, in which a
// runtime asked for version 1.1 defaults answers its thread stack size;
// the tail is room for the fields after them, which are not read.
struct Jni11InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
    char rest[256];
};

// "64m" and the like: digits and an optional k, m, g or t (either case);
// 0 for any other text or a size beyond the address space.
size_t ParseSize(const char* text)
{
    size_t value = 0;
    const char* c = text;
    if (*c < '0' || *c > '9') return 0;
    for (; *c >= '0' && *c <= '9'; c++) {
        size_t digit = static_cast<size_t>(*c - '0');
        if (value > (static_cast<size_t>(-1) - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    int shift = 0;
    switch (*c) {
    case '\0': break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    case 't': case 'T': shift = 40; break;
    default: return 0;
    }
    if (*c != '\0' && c[1] != '\0') return 0;
    if (shift >= static_cast<int>(sizeof(size_t) * 8)) return 0;
    if (value > (static_cast<size_t>(-1) >> shift)) return 0;
    return value << shift;
}

struct MainThreadRun {
    int (*launch)(void* context, bool ownThread);
    void* context;
    int exitCode;
};

void RunLaunch(void* run)
{
    MainThreadRun* thread = static_cast<MainThreadRun*>(run);
    thread->exitCode = thread->launch(thread->context, true);
}

}  // namespace

size_t StackSizeFromOptions()
{
    size_t size = 0;
    // The last one counts, as it does for the virtual machine.
    for (int i = 0; i < vmOptionList.count; i++) {
        const char* option = vmOptionList.entries[i].optionString;
        if (strncmp(option, "-Xss", 4) == 0) size = ParseSize(option + 4);
        if (strncmp(option, "-XX:ThreadStackSize=", 20) == 0) {
            size_t kilobytes = ParseSize(option + 20);
            size = kilobytes <= static_cast<size_t>(-1) / 1024 ? kilobytes * 1024 : 0;
        }
    }
    return size;
}

size_t DefaultStackSize(const VmEntryPoints* entryPoints)
{
    Jni11InitArgs args;
    memset(&args, 0, sizeof args);
    args.version = 0x00010001;
    // A present-day runtime answers the size but refuses the old version
    // all the same: the answer counts, not the result.
    entryPoints->getDefaultJavaVmInitArgs(&args);
    return args.javaStackSize > 0 ? static_cast<size_t>(args.javaStackSize) : 0;
}

int RunOnMainThread(int (*launch)(void* context, bool ownThread), void* context,
                    size_t stackSize)
{
    MainThreadRun run = {launch, context, 1};
    // Without a thread of its own the launch still runs, on this one.
    if (!OsRunThread(RunLaunch, &run, stackSize)) return launch(context, false);
    return run.exitCode;
}
