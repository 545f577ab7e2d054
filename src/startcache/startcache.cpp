// The start cache: chooses, verifies and makes the class-data archive or
// ahead-of-time cache of the application, keyed to the runtime, the final
// class path with each jar's size and time, and the options that shape it.
//
// Files in the folder, for the application prefix P and key hash H:
//   P-H.jsa, P-H.aotconf, P-H.aot   a cache, used only when it matches
//   <cache>.rec                     its record: the file as made, the key
//   P-H.none                        the runtime made nothing for this key
//   P.full                          no room to make a cache, until the
//                                   folder changes
//   P.index                         the newest keys, newest first
//   P.lock                          held by the one instance that writes
//   P-making.*                      what the runtime writes before tether
//                                   has read it and renamed it
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/config.h"
#include "startcache/startcache.h"
#include "startcache/startcache_private.h"

CacheRun cacheRun;

namespace {

// Whether FinishAtExit is registered; the launcher's thread only, and never
// reset, since a registration lasts as long as the process.
bool atExitRegistered;

// The application's part of the file names: the service name, letters,
// digits, '.', '_' and '-' only, at most 40 of them.
void ApplicationName(char* name, size_t size)
{
    const char* source = serviceConfig.serviceName != nullptr ? serviceConfig.serviceName : "";
    size_t length = 0;
    for (const char* at = source; *at != '\0' && length + 1 < size && length < 40; at++) {
        char c = *at;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        name[length++] = plain ? c : '_';
    }
    if (length == 0) snprintf(name, size, "app");
    else name[length] = '\0';
}

// Keeps a jar for the manifest walk; false when it is there already.
bool AddJar(const char* path)
{
    for (int i = 0; i < cacheRun.jars.count; i++) {
        if (strcmp(cacheRun.jars.entries[i], path) == 0) return false;
    }
    size_t size = strlen(path) + 1;
    char* copy = static_cast<char*>(AllocOrDie(size));
    memcpy(copy, path, size);
    // However many there are: a jar left out would go unwatched.
    AppendArgument(&cacheRun.jars, copy);
    return true;
}

// With markWhenAbsent, a file the runtime did not write marks the key as
// one it makes nothing for.
void CompleteRun(bool markWhenAbsent)
{
    if (!cacheRun.making || cacheRun.finished) return;
    cacheRun.finished = true;
    OsFileStatus status;
    if (WroteCache(cacheRun.makingPath, &status)) {
        CompleteCache(cacheRun.makingPath, cacheRun.targetPath);
        return;
    }
    // A full disk is the likely reason, also at an exit the runtime took
    // because it could not write.
    if (MarkFullWhenShort(RoomToRecord(cacheRun.mechanism, cacheRun.jarBytes))) return;
    if (!markWhenAbsent) return;
    Said("the runtime wrote no %s; none is made for these options.\n", cacheRun.makingPath);
    WriteMarker();
}

// At process exit (an application that calls System.exit, or a runtime
// that could not write): the runtime has written its archive by then. A
// missing file is not taken as the runtime's answer for these options
// here, since the virtual machine may never have existed.
void FinishAtExit()
{
    CompleteRun(false);
}

void AddFormattedOption(const char* format, const char* value)
{
    size_t size = strlen(format) + strlen(value) + 1;
    char* option = static_cast<char*>(AllocOrDie(size));
    snprintf(option, size, format, value);
    AddVmOption(option, nullptr);
}

// The runtime will write its archive or configuration at its end, when
// there is room for it.
void MakeAtEnd(const char* makingExtension, const char* targetExtension)
{
    if (!ComposePath(cacheRun.makingPath, "%s-making%s", cacheRun.prefix, makingExtension)) return;
    if (!CachePath(cacheRun.targetPath, cacheRun.hash, targetExtension)) return;
    if (!RoomToMake(RoomToRecord(cacheRun.mechanism, cacheRun.jarBytes))) return;
    // Whatever stands at the name goes, a link too: the runtime follows one.
    OsRemoveFile(cacheRun.makingPath);
    cacheRun.making = true;
    if (!atExitRegistered) atexit(FinishAtExit);
    atExitRegistered = true;
    Said("the runtime writes %s when it ends.\n", cacheRun.targetPath);
}

// ---- The key ---------------------------------------------------------------

// The last class-path option is the one the runtime takes.
const char* FinalClassPath()
{
    const char* classPath = ".";
    const char prefix[] = "-Djava.class.path=";
    for (int i = 0; i < vmOptionList.count; i++) {
        const char* option = vmOptionList.entries[i].optionString;
        if (strncmp(option, prefix, sizeof prefix - 1) == 0) classPath = option + sizeof prefix - 1;
    }
    return classPath;
}

// One key line per class-path entry; false, with the warning, when an
// entry is a directory (an empty entry is the working directory).
bool AddClassPathToKey(GrowingText* key, const char* classPath, char separator)
{
    const char* at = classPath;
    for (;;) {
        const char* end = strchr(at, separator);
        size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        char entry[kPathSize];
        if (length >= sizeof entry) {
            fprintf(stderr, "Warning: start cache: none: a class-path entry is too long.\n");
            return false;
        }
        memcpy(entry, at, length);
        entry[length] = '\0';
        if (length == 0) snprintf(entry, sizeof entry, ".");
        OsFileStatus status;
        if (OsQueryFileStatus(entry, &status)) {
            if (status.isDirectory) {
                fprintf(stderr,
                        "Warning: start cache: none, since the class path names the directory %s; "
                        "a cache holds classes from jar files only.\n",
                        entry);
                return false;
            }
            AppendFormat(key, "classpath %s %llu %lld\n", entry,
                         static_cast<unsigned long long>(status.size),
                         static_cast<long long>(status.modified));
            cacheRun.jarBytes += status.size;
            AddJar(entry);
        } else {
            AppendFormat(key, "classpath %s absent\n", entry);
        }
        if (end == nullptr) return true;
        at = end + 1;
    }
}

// The runtime's full version from its release file; false, with a line in
// -debug, when it names none.
bool ReadRuntimeVersion(char* version, size_t size)
{
    char path[kPathSize];
    if (!ComposePath(path, "%s%crelease", runtimeHome, RuntimeLayoutFor(OsCurrentKind())->separator)) {
        return false;
    }
    char* text = ReadSmallFile(path);
    bool found = text != nullptr && ReleaseFileVersion(text, version, size);
    free(text);
    if (!found) Said("none: %s names no Java version.\n", path);
    return found;
}

void BuildKey(GrowingText* key, const char* version, StartCacheMechanism mechanism)
{
    AppendFormat(key, "runtime %s\nversion %s\nmechanism %s\n", runtimeHome, version,
                 mechanism == cacheAotCache ? "aot" : "dynamic");
    for (int i = 0; i < vmOptionList.count; i++) {
        const char* option = vmOptionList.entries[i].optionString;
        if (IsKeyOption(option)) AppendFormat(key, "option %s\n", option);
    }
    // The runtime reads these itself, as if they were options.
    const char* const variables[] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};
    for (const char* name : variables) {
        const char* value = getenv(name);
        if (value != nullptr) AppendFormat(key, "environment %s=%s\n", name, value);
    }
}

// The params' own class-data option, or null.
const char* OwnClassDataOption()
{
    for (int i = 0; i < vmOptionList.count; i++) {
        const char* option = vmOptionList.entries[i].optionString;
        if (IsClassDataOption(option)) return option;
    }
    return nullptr;
}

// The folder, relative to the INI file's folder unless absolute.
bool ResolveFolder(char* folder)
{
    OsKind kind = OsCurrentKind();
    char separator = RuntimeLayoutFor(kind)->separator;
    if (IsAbsolutePath(serviceConfig.startCache, kind)) {
        return ComposePath(folder, "%s", serviceConfig.startCache);
    }
    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    if (!CutAtLastSeparator(iniPath, separator)) {
        return ComposePath(folder, "%s", serviceConfig.startCache);
    }
    return ComposePath(folder, "%s%c%s", iniPath, separator, serviceConfig.startCache);
}

// ---- The two mechanisms ----------------------------------------------------

void UseDynamicArchive()
{
    char archive[kPathSize];
    if (!CachePath(archive, cacheRun.hash, ".jsa")) return;
    if (VerifyCache(archive)) {
        AddFormattedOption("-XX:SharedArchiveFile=%s", archive);
        Said("using %s.\n", archive);
        return;
    }
    if (cacheRun.lock == nullptr) {
        if (cacheRun.lockedByOther) {
            Said("another instance is writing in %s; this run goes without.\n", cacheRun.folder);
        }
        return;
    }
    char marker[kPathSize];
    if (CachePath(marker, cacheRun.hash, ".none") && OsPathExists(marker)) {
        Said("the runtime made no archive for these options before; this run goes without.\n");
        return;
    }
    MakeAtEnd(".jsa", ".jsa");
    if (cacheRun.making) AddFormattedOption("-XX:ArchiveClassesAtExit=%s", cacheRun.makingPath);
}

// What the create step came to: a step that could not make the cache marks
// the key, or the folder as full, and then keeps the configuration for a
// later start.
enum CreateResult { createMade, createFailed, createPostponed };

// The create step: a process of its own, since it ends its virtual machine.
CreateResult CreateAotCache(const char* configuration, uint64_t configurationSize, const char* cache)
{
    char java[kPathSize];
    OsKind kind = OsCurrentKind();
    const char* format = kind == osWindows ? "%s\\bin\\java.exe" : "%s/bin/java";
    if (!ComposePath(java, format, runtimeHome)) return createFailed;
    if (!OsPathExists(java)) {
        Said("none: the create step needs %s.\n", java);
        WriteMarker();
        return createFailed;
    }
    char making[kPathSize];
    if (!ComposePath(making, "%s-making.aot", cacheRun.prefix)) return createFailed;
    OsRemoveFile(making);
    if (!RoomToMake(RoomToCreate(configurationSize))) return createPostponed;

    char** argv = static_cast<char**>(AllocOrDie(sizeof(char*) * (vmOptionList.count + 7)));
    int argc = 0;
    argv[argc++] = java;
    for (int i = 0; i < vmOptionList.count; i++) {
        char* option = vmOptionList.entries[i].optionString;
        if (IsKeyOption(option) && !IsClassDataOption(option)) argv[argc++] = option;
    }
    GrowingText mode = {nullptr, 0, 0};
    AppendFormat(&mode, "-XX:AOTConfiguration=%s", configuration);
    GrowingText output = {nullptr, 0, 0};
    AppendFormat(&output, "-XX:AOTCache=%s", making);
    argv[argc++] = const_cast<char*>("-XX:AOTMode=create");
    argv[argc++] = mode.text;
    argv[argc++] = output.text;
    argv[argc++] = const_cast<char*>("-cp");
    argv[argc++] = const_cast<char*>(FinalClassPath());
    argv[argc] = nullptr;

    Said("creating %s in a process of its own.\n", cache);
    // The launcher would read these options a second time: they are among
    // the arguments already. The runtime's own variables stay, read once.
    const char* const omit[] = {"JDK_JAVA_OPTIONS", nullptr};
    int exitCode = 1;
    bool ran = OsRunProcess(argv, omit, &exitCode);
    if (!ran) SayError("cannot run", java);
    free(argv);
    free(mode.text);
    free(output.text);
    bool made = ran && exitCode == 0 && CompleteCache(making, cache);
    if (made) return createMade;
    OsRemoveFile(making);
    if (MarkFullWhenShort(RoomToCreate(configurationSize))) return createPostponed;
    WriteMarker();
    return createFailed;
}

void UseAotCache()
{
    char cache[kPathSize];
    char configuration[kPathSize];
    char marker[kPathSize];
    if (!CachePath(cache, cacheRun.hash, ".aot")) return;
    if (!CachePath(configuration, cacheRun.hash, ".aotconf")) return;
    if (!CachePath(marker, cacheRun.hash, ".none")) return;
    if (VerifyCache(cache)) {
        AddFormattedOption("-XX:AOTCache=%s", cache);
        Said("using %s.\n", cache);
        return;
    }
    if (cacheRun.lock == nullptr) {
        if (cacheRun.lockedByOther) {
            Said("another instance is writing in %s; this run goes without.\n", cacheRun.folder);
        }
        return;
    }
    if (OsPathExists(marker)) {
        Said("the runtime made no cache for these options before; this run goes without.\n");
        return;
    }
    OsFileStatus recorded;
    if (VerifyCache(configuration, &cacheRun.references) &&
        OsQueryFileStatus(configuration, &recorded)) {
        CreateResult result = CreateAotCache(configuration, recorded.size, cache);
        if (result == createPostponed) return;
        char record[kPathSize];
        OsRemoveFile(configuration);
        if (ComposePath(record, "%s.rec", configuration)) OsRemoveFile(record);
        if (result == createMade) {
            AddFormattedOption("-XX:AOTCache=%s", cache);
            Said("using %s.\n", cache);
        }
        return;
    }
    MakeAtEnd(".aotconf", ".aotconf");
    if (!cacheRun.making) return;
    AddVmOption("-XX:AOTMode=record", nullptr);
    AddFormattedOption("-XX:AOTConfiguration=%s", cacheRun.makingPath);
}

}  // namespace

void PrepareStartCache()
{
    if (serviceConfig.startCache == nullptr) return;
    const char* own = OwnClassDataOption();
    if (own != nullptr) {
        fprintf(stderr, "Start cache: not used, since the params choose class-data sharing (%s).\n",
                own);
        return;
    }
    char version[128];
    if (!ReadRuntimeVersion(version, sizeof version)) return;
    int release = JavaFeatureRelease(version);
    StartCacheMechanism mechanism = MechanismForRelease(release);
    if (mechanism == cacheNone) {
        Said("none for Java %s: it needs Java 13 or later.\n", version);
        return;
    }

    cacheRun.mechanism = mechanism;
    GrowingText* key = &cacheRun.key;
    BuildKey(key, version, mechanism);
    if (!AddClassPathToKey(key, FinalClassPath(), ClassPathSeparator(OsCurrentKind()))) return;
    snprintf(cacheRun.hash, sizeof cacheRun.hash, "%016llx",
             static_cast<unsigned long long>(ChecksumBytes(kChecksumSeed, key->text, key->length)));

    char name[64];
    ApplicationName(name, sizeof name);
    char separator = RuntimeLayoutFor(OsCurrentKind())->separator;
    if (!ResolveFolder(cacheRun.folder)) return;
    if (!ComposePath(cacheRun.prefix, "%s%c%s", cacheRun.folder, separator, name)) return;
    if (!OsMakeDirectory(cacheRun.folder)) {
        SayError("cannot make the folder", cacheRun.folder);
        return;
    }
    OsFileStatus folder;
    if (!OsQueryFileStatus(cacheRun.folder, &folder)) {
        SayError("cannot read", cacheRun.folder);
        return;
    }
    if (!TrustedPath(cacheRun.folder, folder, false)) return;
    char lockPath[kPathSize];
    if (!ComposePath(lockPath, "%s.lock", cacheRun.prefix)) return;
    // Held until the process ends: only its holder writes or removes.
    cacheRun.lock = OsLockFile(lockPath, &cacheRun.lockedByOther);
    if (cacheRun.lock != nullptr) RemoveLeftovers();
    // Another instance holding it is no failure: this one only reads.
    else if (!cacheRun.lockedByOther) SayError("cannot lock", lockPath);

    if (mechanism == cacheAotCache) UseAotCache();
    else UseDynamicArchive();
}

namespace {

// The jar's Class-Path attribute, a copy to free; null when it names none.
// A manifest that cannot be read names no jars: its exception is dropped.
char* ReadClassPathAttribute(JNIEnv* env, const char* jar)
{
    jstring value = ReadJarAttribute(env, jar, "Class-Path");
    const char* text = value != nullptr && !env->ExceptionCheck()
                           ? env->GetStringUTFChars(value, nullptr)
                           : nullptr;
    char* copy = nullptr;
    if (text != nullptr) {
        copy = static_cast<char*>(AllocOrDie(strlen(text) + 1));
        memcpy(copy, text, strlen(text) + 1);
        env->ReleaseStringUTFChars(value, text);
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (value != nullptr) env->DeleteLocalRef(value);
    return copy;
}

}  // namespace

void NoteStartCacheManifests(JNIEnv* env)
{
    if (!cacheRun.making) return;
    OsKind kind = OsCurrentKind();
    AppendFormat(&cacheRun.references, "%s", "");
    // The list grows while it is walked: added jars have manifests too.
    for (int i = 0; i < cacheRun.jars.count; i++) {
        char* entries = ReadClassPathAttribute(env, cacheRun.jars.entries[i]);
        if (entries == nullptr) continue;
        for (char* entry = strtok(entries, " \t\r\n"); entry != nullptr;
             entry = strtok(nullptr, " \t\r\n")) {
            char path[kPathSize];
            if (!ManifestEntryPath(cacheRun.jars.entries[i], entry, kind, path, sizeof path)) {
                continue;
            }
            if (AddJar(path)) AppendReference(&cacheRun.references, path);
        }
        free(entries);
    }
}

void FinishStartCache()
{
    CompleteRun(true);
}

void ResetStartCacheState()
{
    free(cacheRun.key.text);
    free(cacheRun.references.text);
    for (int i = 0; i < cacheRun.jars.count; i++) free(cacheRun.jars.entries[i]);
    free(cacheRun.jars.entries);
    cacheRun = CacheRun();
}
