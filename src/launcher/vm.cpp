#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"

VmOptionList vmOptionList;

void AddVmOption(const char* text, void* extraInfo)
{
    VmOptionList& list = vmOptionList;
    if (list.count == list.capacity) {
        // The capacity goes 4, 8, 16 and so on, so most additions copy nothing.
        int capacity = list.entries == nullptr ? 4 : list.capacity * 2;
        JavaVMOption* grown =
            static_cast<JavaVMOption*>(AllocOrDie(sizeof(JavaVMOption) * capacity));
        if (list.entries != nullptr) {
            memcpy(grown, list.entries, sizeof(JavaVMOption) * list.count);
            free(list.entries);
        }
        list.entries = grown;
        list.capacity = capacity;
    }
    // The list keeps the pointer: every option text lives until the end.
    list.entries[list.count].optionString = const_cast<char*>(text);
    list.entries[list.count].extraInfo = extraInfo;
    list.count++;
}

void AddClassPathOption(const char* path)
{
    // The 40 extra bytes cover the 18 characters of the property prefix and the NUL. The text is
    // not freed here, because the list holds its pointer.
    size_t size = strlen(path) + 40;
    char* option = static_cast<char*>(AllocOrDie(size));
    snprintf(option, size, "-Djava.class.path=%s", path);
    AddVmOption(option, nullptr);
}

const char kLauncherOption[] = "-Dsun.java.launcher=tether";

const char* JavaCommandOption(const LauncherOptions& options)
{
    const char kPrefix[] = "-Dsun.java.command=";
    const char* named = options.jarFile != nullptr      ? options.jarFile
                        : options.mainModule != nullptr ? options.mainModule
                                                        : options.className;
    const char* moduleClass = options.mainModule != nullptr ? options.className : nullptr;
    size_t size = sizeof kPrefix + strlen(named);
    if (moduleClass != nullptr) size += strlen(moduleClass) + 1;
    for (int i = 0; i < options.argc; i++) size += strlen(options.argv[i]) + 1;
    char* option = static_cast<char*>(AllocOrDie(size));
    char* end = option + snprintf(option, size, "%s%s", kPrefix, named);
    if (moduleClass != nullptr) end += snprintf(end, size - (end - option), "/%s", moduleClass);
    for (int i = 0; i < options.argc; i++) {
        end += snprintf(end, size - (end - option), " %s", options.argv[i]);
    }
    return option;
}

bool CreateVm(JavaVM** vm, JNIEnv** env, const VmEntryPoints* entryPoints)
{
    AddVmEndHooks();
    JavaVMInitArgs args;
    args.version = 0x00010002;
    args.nOptions = vmOptionList.count;
    args.options = vmOptionList.entries;
    // With this value the runtime refuses to start on an option it does not know, and CreateVm
    // returns false.
    args.ignoreUnrecognized = JNI_FALSE;

    if (traceEnabled) {
        printf("JavaVM args:\n    ");
        printf("version 0x%08lx, ", static_cast<unsigned long>(args.version));
        printf("ignoreUnrecognized is %s, ", args.ignoreUnrecognized ? "JNI_TRUE" : "JNI_FALSE");
        printf("nOptions is %ld\n", static_cast<long>(args.nOptions));
        for (int i = 0; i < vmOptionList.count; i++) {
            printf("    option[%2d] = '%s'\n", i, args.options[i].optionString);
        }
    }

    jint result = entryPoints->createJavaVm(vm, reinterpret_cast<void**>(env), &args);
    // The arguments point into this array, so it can be freed only after the creation call has
    // returned. The option texts are left alone.
    free(vmOptionList.entries);
    vmOptionList.entries = nullptr;
    return result == 0;
}

void ResetLauncherState()
{
    vmOptionList = VmOptionList();
    traceEnabled = false;
    timerQueried = false;
    timerPresent = false;
    programName = nullptr;
    runtimeHome[0] = '\0';
    SetMainStartFunction(nullptr);
    ResetExitState();
    platformEncoding = nullptr;
    platformEncodingAsked = false;
}
