/*
 * Settles which Java runtime to use, loads its virtual machine library and binds the JNI functions
 * that start it. LocateRuntime leads: it takes the home from the configuration or from a search,
 * records it in runtimeHome, and passes home and kind on to LoadVmLibrary. The path helpers refuse
 * a path over the limits instead of using a cut one. The registry functions read a registered home
 * and hand back the failure as text, leaving it to the caller whether to show it.
 */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/config.h"
#include "launcher/launcher_private.h"

namespace {

// The values are matched to the fields by position, so both layouts must keep the same order. The
// format with two places takes the home and then the kind.
const RuntimeLayout kWindowsLayout = {
    '\\',
    "%s\\bin\\java.dll",
    "%s\\jre\\bin\\java.dll",
    "\\jre",
    "%s\\bin\\%s\\jvm.dll",
    "%s\\bin",
    "jvm.dll",
    "bin\\java.dll",
};

// With the home "/opt/jre" and the kind "server", the library format gives
// "/opt/jre/lib/server/libjvm.so".
const RuntimeLayout kPosixLayout = {
    '/',
    "%s/lib/libjava.so",
    "%s/jre/lib/libjava.so",
    "/jre",
    "%s/lib/%s/libjvm.so",
    "%s/lib",
    "libjvm.so",
    "lib/libjava.so",
};

const char kTopKey[] = "Software\\JavaSoft\\Java Runtime Environment";

// Both functions are needed: one creates the virtual machine, the other also answers the default
// stack size in DefaultStackSize. The same message serves whichever is absent.
bool BindEntryPoints(OsLibrary library, const char* path, VmEntryPoints* entryPoints)
{
    entryPoints->createJavaVm =
        reinterpret_cast<CreateJavaVmFunction>(OsLibrarySymbol(library, "JNI_CreateJavaVM"));
    entryPoints->getDefaultJavaVmInitArgs = reinterpret_cast<GetDefaultJavaVmInitArgsFunction>(
        OsLibrarySymbol(library, "JNI_GetDefaultJavaVMInitArgs"));
    if (entryPoints->createJavaVm != nullptr && entryPoints->getDefaultJavaVmInitArgs != nullptr) {
        return true;
    }
    fprintf(stderr, "Can't find JNI interfaces in: %s\n", path);
    return false;
}

// Both paths are composed before anything is loaded, so one that is too long ends the attempt
// without touching the library directory.
bool LoadVmLibrary(const char* home, const char* kind, const RuntimeLayout& layout,
                   VmEntryPoints* entryPoints)
{
    char path[kPathSize];
    char directory[kPathSize];
    if (!ComposePath(path, layout.libraryFormat, home, kind)) return false;
    if (!ComposePath(directory, layout.libraryDirectoryFormat, home)) return false;
    if (traceEnabled) printf("Path to JVM is %s\n", path);

    // The library's own dependencies must come from its runtime, and from
    // nowhere else.
    OsSetLibraryDirectory(directory);
    char reason[256];
    OsLibrary library = OsLoadLibrary(path, reason, sizeof reason);
    if (library == nullptr) {
        fprintf(stderr, "Error loading: %s\n", path);
        fprintf(stderr, "%s\n", reason);
        return false;
    }
    // A stop during the creation must be tether's, -Xrs or not.
    OsKeepConsoleHandlerFirst(library);
    return BindEntryPoints(library, path, entryPoints);
}

// Formats straight to the error stream, so the message shows the whole path and not the part that
// fitted the buffer. It uses up args, which must be freshly started.
void ReportTooLong(const char* format, va_list args)
{
    fprintf(stderr, "Path too long (over %d characters): ", static_cast<int>(kPathCharacters));
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
}

}  // namespace

// Works in place: "/a/b" becomes "/a", and "/a" becomes an empty text, still with true. A path
// without the separator is left as it was.
bool CutAtLastSeparator(char* path, char separator)
{
    char* last = strrchr(path, separator);
    if (last == nullptr) return false;
    *last = '\0';
    return true;
}

// Follows the rules of the given kind, not of the system it runs on. On Windows "C:\\x" and "\\x"
// are absolute, but "C:x" is not, as it depends on the drive's current directory.
bool IsAbsolutePath(const char* path, OsKind kind)
{
    if (kind == osPosix) return path[0] == '/';
    if (path[0] == '\\' || path[0] == '/') return true;
    // The cast matters because isalpha is undefined for negative values. Each test guards the
    // next, so a short text such as "C" is not read past its end.
    return isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// Empty until LocateRuntime has settled on a runtime; it is filled before the library is loaded,
// and so stays set when the loading fails.
char runtimeHome[kPathSize];

const RuntimeLayout* RuntimeLayoutFor(OsKind kind)
{
    return kind == osWindows ? &kWindowsLayout : &kPosixLayout;
}

// Two separate limits: the bytes must leave room for the terminating zero, and the characters have
// a maximum of their own, since one character can take several bytes.
bool PathFits(const char* path)
{
    return strlen(path) < kPathSize && OsTextCharacters(path) <= kPathCharacters;
}

// The buffer must hold kPathSize bytes, which is not checked. On false it may contain a cut path
// and must not be used.
bool ComposePath(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, kPathSize, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have, so a result of kPathSize or more
    // means that it was cut.
    if (length >= 0 && static_cast<size_t>(length) < kPathSize && PathFits(buffer)) return true;
    // The first formatting has used up the argument list, so it must be started again before the
    // message can read it.
    va_start(args, format);
    ReportTooLong(format, args);
    va_end(args);
    return false;
}

// Does the same as ComposePath but silently, for callers to whom a path that does not fit is no
// error.
bool FormatPath(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, kPathSize, format, args);
    va_end(args);
    return length >= 0 && static_cast<size_t>(length) < kPathSize && PathFits(buffer);
}

// Removes the file name and the directory that holds it: "/opt/app/bin/tool" becomes "/opt/app".
// With fewer than two separators the path is emptied, so that no half-cut one is left.
bool CutToAppHome(char* path, OsKind kind)
{
    char separator = RuntimeLayoutFor(kind)->separator;
    if (CutAtLastSeparator(path, separator) && CutAtLastSeparator(path, separator)) return true;
    path[0] = '\0';
    return false;
}

// The result points into the given path and lasts only as long as that does.
const char* ProgramNameFromPath(const char* path, OsKind kind)
{
    const char* last = strrchr(path, RuntimeLayoutFor(kind)->separator);
    return last != nullptr ? last + 1 : path;
}

bool FindAppHome(char* buffer, size_t size)
{
    // A failed query may leave no usable text in the buffer. Emptying it lets CutToAppHome find no
    // separator and return false, so failure needs no exit of its own.
    if (OsExecutablePath(buffer, static_cast<uint32_t>(size)) == 0 || !PathFits(buffer)) {
        buffer[0] = '\0';
    }
    return CutToAppHome(buffer, OsCurrentKind());
}

bool LocateRuntime(const char* kind, VmEntryPoints* entryPoints, bool kindRequired)
{
    // A kind that is only wished for ("-server", "-client") does not choose
    // the runtime: the search runs for the default kind, and the wish counts
    // where the runtime found has that kind's library.
    const char* searched = kindRequired ? kind : nullptr;
    RuntimeChoice choice;
    // A configured home is final: when it cannot be settled, the search is not tried in its place.
    bool settled = serviceConfig.javaHome != nullptr
                       ? SettleConfiguredHome(serviceConfig.javaHome, searched, &choice)
                       : SearchRuntime(searched, &choice);
    if (!settled) return false;
    // Copies the whole array and not just the text, so choice.home must be at least as large as
    // runtimeHome.
    memcpy(runtimeHome, choice.home, sizeof runtimeHome);
    const RuntimeLayout& layout = *RuntimeLayoutFor(OsCurrentKind());
    if (!kindRequired && kind != nullptr) {
        char library[kPathSize];
        // Without such a library the wish is dropped and the kind that came with the runtime is
        // kept.
        if (ComposePath(library, layout.libraryFormat, choice.home, kind) && OsPathExists(library)) {
            choice.kind = kind;
        }
    }
    return LoadVmLibrary(choice.home, choice.kind, layout, entryPoints);
}

bool ReadRegistryText(OsRegistryKey key, const char* valueName, char* buffer, uint32_t size)
{
    uint32_t type = 0;
    uint32_t length = 0;
    // Asked without a buffer first, to learn the type and length before any text is written.
    if (!OsQueryRegistryValue(key, valueName, &type, nullptr, &length)) return false;
    // A length equal to the size is refused too, which leaves a byte for the zero: with a size of
    // 8, at most 7 bytes are accepted.
    if (type != kRegSz || length >= size) return false;
    if (!OsQueryRegistryValue(key, valueName, &type, buffer, &length)) return false;
    // A text stored without its terminating zero still ends in the buffer.
    buffer[length < size ? length : size - 1] = '\0';
    // Each text read is a path or goes into one: held to the same limit.
    return PathFits(buffer);
}

// On false, failure holds the message and nothing has been printed; on true it is left untouched.
// Each exit closes the keys opened so far.
bool ReadRegisteredRuntimeHome(char* buffer, size_t size, char* failure, size_t failureSize)
{
    OsRegistryKey topKey;
    if (!OsOpenRegistryKey(nullptr, kTopKey, &topKey)) {
        snprintf(failure, failureSize, "Error opening registry key '%s'\n", kTopKey);
        return false;
    }
    char version[kPathSize];
    if (!ReadRegistryText(topKey, "CurrentVersion", version, sizeof version)) {
        snprintf(failure, failureSize, "Failed reading value of registry key:\n\t%s\\CurrentVersion\n",
                 kTopKey);
        OsCloseRegistryKey(topKey);
        return false;
    }
    // The whole text must match, so "1.2.1" is refused as well. The check comes before the version
    // is used as the name of the subkey.
    if (strcmp(version, "1.2") != 0) {
        snprintf(failure, failureSize,
                 "Registry key '%s\\CurrentVersion'\nhas value '%s', but '1.2' is required.\n",
                 kTopKey, version);
        OsCloseRegistryKey(topKey);
        return false;
    }
    OsRegistryKey versionKey;
    if (!OsOpenRegistryKey(topKey, version, &versionKey)) {
        snprintf(failure, failureSize, "Error opening registry key '%s\\%s'\n", kTopKey, version);
        OsCloseRegistryKey(topKey);
        return false;
    }
    if (!ReadRegistryText(versionKey, "JavaHome", buffer, static_cast<uint32_t>(size))) {
        snprintf(failure, failureSize, "Failed reading value of registry key:\n\t%s\\%s\\JavaHome\n",
                 kTopKey, version);
        OsCloseRegistryKey(topKey);
        OsCloseRegistryKey(versionKey);
        return false;
    }
    if (traceEnabled) {
        char micro[kPathSize];
        // Read only for the trace, so its absence costs a warning and not the runtime. The text is
        // then emptied because the next line prints it.
        if (!ReadRegistryText(versionKey, "MicroVersion", micro, sizeof micro)) {
            printf("Warning: Can't read MicroVersion\n");
            micro[0] = '\0';
        }
        printf("Version major.minor.micro = %s.%s\n", version, micro);
    }
    OsCloseRegistryKey(topKey);
    OsCloseRegistryKey(versionKey);
    return true;
}
