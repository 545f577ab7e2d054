// The start cache: chooses, verifies and makes the class-data archive or
// ahead-of-time cache of the application, keyed to the runtime, the final
// class path with each jar's size and time, and the options that shape it.
//
// Files in the folder, for the application prefix P and key hash H:
//   P-H.jsa, P-H.aotconf, P-H.aot   a cache, used only when it matches
//   <cache>.rec                     its record: size, checksum, the key
//   P-H.none                        the runtime made nothing for this key
//   P.index                         the newest keys, newest first
//   P.lock                          held by the one instance that writes
//   P-making.*                      what the runtime writes before tether
//                                   has verified it and renamed it
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/config.h"
#include "launcher/launcher_private.h"
#include "startcache/rules.h"
#include "startcache/startcache.h"

namespace {

const char kRecordHeader[] = "tether start cache 1\n";
const int kKeptKeys = 2;
const size_t kReadPiece = 1 << 20;
const size_t kMaxTextFile = 1 << 20;

// A growing text; never released (one or two per process).
struct Text {
    char* data;
    size_t length;
    size_t capacity;
};

void AppendText(Text* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendText(Text* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int needed = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) return;
    size_t want = text->length + static_cast<size_t>(needed) + 1;
    if (want > text->capacity) {
        size_t capacity = text->capacity == 0 ? 1024 : text->capacity;
        while (capacity < want) capacity *= 2;
        char* grown = static_cast<char*>(AllocOrDie(capacity));
        if (text->data != nullptr) memcpy(grown, text->data, text->length + 1);
        free(text->data);
        text->data = grown;
        text->capacity = capacity;
    }
    va_start(args, format);
    vsnprintf(text->data + text->length, text->capacity - text->length, format, args);
    va_end(args);
    text->length += static_cast<size_t>(needed);
}

// The run's paths and what FinishStartCache completes. Written by the
// launcher's thread in PrepareStartCache; read by FinishStartCache, on the
// same thread or at process exit, after the virtual machine is gone.
struct CacheRun {
    char folder[kPathSize];
    char prefix[kPathSize];  // folder, separator and the application's name
    char hash[17];
    Text key;
    // The class path's jars, then those their manifests add; and for the
    // added ones the record's "reference" lines.
    ArgumentList jars;
    Text references;
    OsFile lock;
    bool making;
    bool finished;
    char makingPath[kPathSize];
    char targetPath[kPathSize];
};
CacheRun cacheRun;

// Whether FinishAtExit is registered; the launcher's thread only, and never
// reset, since a registration lasts as long as the process.
bool atExitRegistered;

void Said(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An informational line, shown in -debug only.
void Said(const char* format, ...)
{
    if (!consoleDebugMode) return;
    va_list args;
    va_start(args, format);
    printf("Start cache: ");
    vprintf(format, args);
    va_end(args);
}

void SayError(const char* what, const char* path)
{
    char reason[256];
    FormatLastErrorText(reason, sizeof reason);
    fprintf(stderr, "Warning: start cache: %s %s: %s\n", what, path, reason);
}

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

// A whole small file as a text; null when it cannot be read or is too big.
char* ReadSmallFile(const char* path)
{
    OsFile file = OsOpenFileForReading(path);
    if (file == nullptr) return nullptr;
    Text text = {nullptr, 0, 0};
    AppendText(&text, "%s", "");
    char piece[4096];
    for (;;) {
        int64_t count = OsReadFile(file, piece, sizeof piece);
        if (count <= 0 || text.length + static_cast<size_t>(count) > kMaxTextFile) {
            OsCloseFile(file);
            if (count == 0) return text.data;
            free(text.data);
            return nullptr;
        }
        AppendText(&text, "%.*s", static_cast<int>(count), piece);
    }
}

// The file's checksum, read in pieces of one size; false on a read failure.
bool FileChecksum(const char* path, uint64_t* checksum)
{
    OsFile file = OsOpenFileForReading(path);
    if (file == nullptr) return false;
    char* piece = static_cast<char*>(AllocOrDie(kReadPiece));
    uint64_t state = kChecksumSeed;
    bool good = true;
    for (;;) {
        // Fill the piece, so that every piece but the last has its full size.
        size_t filled = 0;
        int64_t count = 0;
        while (filled < kReadPiece &&
               (count = OsReadFile(file, piece + filled, kReadPiece - filled)) > 0) {
            filled += static_cast<size_t>(count);
        }
        if (count < 0) good = false;
        state = ChecksumBytes(state, piece, filled);
        if (filled < kReadPiece || !good) break;
    }
    free(piece);
    OsCloseFile(file);
    *checksum = state;
    return good;
}

// Writes a text under a temporary name, then gives it its name.
bool WriteFileByRename(const char* text, size_t length, const char* temporary, const char* path)
{
    OsRemoveFile(temporary);
    OsFile file = OsCreateNewFile(temporary);
    if (file == nullptr) {
        SayError("cannot write", temporary);
        return false;
    }
    bool written = OsWriteFile(file, text, length);
    // Each failure's error is read before the next call can change it.
    if (!written) SayError("cannot write", temporary);
    bool closed = OsCloseFile(file);
    if (written && !closed) SayError("cannot write", temporary);
    if (!written || !closed) {
        OsRemoveFile(temporary);
        return false;
    }
    if (!OsRenameFile(temporary, path)) {
        SayError("cannot rename", temporary);
        OsRemoveFile(temporary);
        return false;
    }
    return true;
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

// A referenced file as its record line: size and time, or absent; the path
// last, since it may hold blanks.
void AppendReference(Text* text, const char* path)
{
    OsFileStatus status;
    if (OsQueryFileStatus(path, &status) && !status.isDirectory) {
        AppendText(text, "reference %llu %lld %s\n", static_cast<unsigned long long>(status.size),
                   static_cast<long long>(status.modified), path);
    } else {
        AppendText(text, "reference absent %s\n", path);
    }
}

// True when every reference line still describes its file as it is now.
bool ReferencesUnchanged(const char* lines)
{
    const char prefix[] = "reference ";
    for (const char* line = lines; *line != '\0';) {
        const char* end = strchr(line, '\n');
        if (end == nullptr || strncmp(line, prefix, sizeof prefix - 1) != 0) return false;
        const char* path = strchr(line + sizeof prefix - 1, ' ');
        if (path != nullptr && strncmp(line + sizeof prefix - 1, "absent ", 7) != 0) {
            path = strchr(path + 1, ' ');
        }
        if (path == nullptr || path > end) return false;
        char name[kPathSize];
        size_t length = static_cast<size_t>(end - path - 1);
        if (length >= sizeof name) return false;
        memcpy(name, path + 1, length);
        name[length] = '\0';
        Text now = {nullptr, 0, 0};
        AppendReference(&now, name);
        bool same = now.length == static_cast<size_t>(end + 1 - line) &&
                    memcmp(now.data, line, now.length) == 0;
        free(now.data);
        if (!same) return false;
        line = end + 1;
    }
    return true;
}

bool CachePath(char* buffer, const char* hash, const char* extension)
{
    return ComposePath(buffer, "%s-%s%s", cacheRun.prefix, hash, extension);
}

// The files that belong to one key.
const char* const kKeyFiles[] = {".jsa", ".jsa.rec", ".aotconf", ".aotconf.rec",
                                 ".aot", ".aot.rec", ".none"};

void RemoveKeyFiles(const char* hash)
{
    for (const char* extension : kKeyFiles) {
        char path[kPathSize];
        if (CachePath(path, hash, extension)) OsRemoveFile(path);
    }
}

// Puts hash first in the index and removes the files of every key that
// falls out of it.
void UpdateIndex(const char* hash)
{
    char indexPath[kPathSize];
    char temporary[kPathSize];
    if (!ComposePath(indexPath, "%s.index", cacheRun.prefix)) return;
    if (!ComposePath(temporary, "%s-making.index", cacheRun.prefix)) return;
    char* old = ReadSmallFile(indexPath);
    Text index = {nullptr, 0, 0};
    AppendText(&index, "%s\n", hash);
    int kept = 1;
    for (char* line = old != nullptr ? strtok(old, "\r\n") : nullptr; line != nullptr;
         line = strtok(nullptr, "\r\n")) {
        // Only what tether wrote: sixteen hexadecimal digits.
        if (strcmp(line, hash) == 0 || strlen(line) != 16 ||
            strspn(line, "0123456789abcdef") != 16) {
            continue;
        }
        if (kept < kKeptKeys) {
            AppendText(&index, "%s\n", line);
            kept++;
        } else {
            RemoveKeyFiles(line);
        }
    }
    free(old);
    WriteFileByRename(index.data, index.length, temporary, indexPath);
    free(index.data);
}

// True when the cache and its record are there and agree with each other,
// with this run's key and with the files the manifests added; those
// reference lines go to references when it is given. A pair that disagrees
// is removed when this instance holds the lock.
bool VerifyCache(const char* path, Text* references = nullptr)
{
    char recordPath[kPathSize];
    if (!ComposePath(recordPath, "%s.rec", path)) return false;
    OsFileStatus status;
    bool present = OsQueryFileStatus(path, &status);
    char* record = ReadSmallFile(recordPath);
    if (!present && record == nullptr) return false;

    bool good = false;
    unsigned long long size = 0;
    unsigned long long recorded = 0;
    int consumed = 0;
    size_t header = sizeof kRecordHeader - 1;
    if (present && record != nullptr && strncmp(record, kRecordHeader, header) == 0 &&
        sscanf(record + header, "size %llu\nchecksum %16llx\n%n", &size, &recorded, &consumed) ==
            2 &&
        consumed > 0 &&
        strncmp(record + header + consumed, cacheRun.key.data, cacheRun.key.length) == 0 &&
        ReferencesUnchanged(record + header + consumed + cacheRun.key.length) &&
        !status.isDirectory && status.size == size) {
        uint64_t checksum = 0;
        good = FileChecksum(path, &checksum) && checksum == recorded;
        if (good && references != nullptr) {
            AppendText(references, "%s", record + header + consumed + cacheRun.key.length);
        }
    }
    free(record);
    if (good) return true;
    if (cacheRun.lock != nullptr) {
        Said("%s does not match its record; it is removed and made anew.\n", path);
        OsRemoveFile(path);
        OsRemoveFile(recordPath);
    }
    return false;
}

// Marks the key as one for which the runtime makes nothing, so that later
// starts do not pay for trying again.
void WriteMarker()
{
    char marker[kPathSize];
    char temporary[kPathSize];
    if (!CachePath(marker, cacheRun.hash, ".none")) return;
    if (!ComposePath(temporary, "%s-making.none", cacheRun.prefix)) return;
    if (WriteFileByRename("", 0, temporary, marker)) UpdateIndex(cacheRun.hash);
}

// What an instance that ended before renaming left behind.
void RemoveLeftovers()
{
    const char* const extensions[] = {".jsa", ".aotconf", ".aot", ".rec", ".index", ".none"};
    for (const char* extension : extensions) {
        char path[kPathSize];
        if (ComposePath(path, "%s-making%s", cacheRun.prefix, extension)) OsRemoveFile(path);
    }
}

// Records what the runtime wrote, then gives it the cache's name.
bool CompleteCache(const char* making, const char* target, bool markWhenAbsent)
{
    OsFileStatus status;
    uint64_t checksum = 0;
    if (!OsQueryFileStatus(making, &status) || status.isDirectory || status.size == 0) {
        if (!markWhenAbsent) return false;
        Said("the runtime wrote no %s; none is made for these options.\n", making);
        WriteMarker();
        return false;
    }
    if (!FileChecksum(making, &checksum)) {
        SayError("cannot read", making);
        OsRemoveFile(making);
        return false;
    }
    Text record = {nullptr, 0, 0};
    AppendText(&record, "%ssize %llu\nchecksum %016llx\n%s%s", kRecordHeader,
               static_cast<unsigned long long>(status.size),
               static_cast<unsigned long long>(checksum), cacheRun.key.data,
               cacheRun.references.data != nullptr ? cacheRun.references.data : "");
    char recordPath[kPathSize];
    char temporary[kPathSize];
    bool done = ComposePath(recordPath, "%s.rec", target) &&
                ComposePath(temporary, "%s-making.rec", cacheRun.prefix) &&
                WriteFileByRename(record.data, record.length, temporary, recordPath);
    free(record.data);
    if (done && !OsRenameFile(making, target)) {
        SayError("cannot rename", making);
        OsRemoveFile(recordPath);
        done = false;
    }
    if (!done) {
        OsRemoveFile(making);
        return false;
    }
    Said("made %s (%llu bytes).\n", target, static_cast<unsigned long long>(status.size));
    UpdateIndex(cacheRun.hash);
    return true;
}

void CompleteRun(bool markWhenAbsent)
{
    if (!cacheRun.making || cacheRun.finished) return;
    cacheRun.finished = true;
    CompleteCache(cacheRun.makingPath, cacheRun.targetPath, markWhenAbsent);
}

// At process exit (an application that calls System.exit): the runtime
// has written its archive by then. A missing file is not taken as the
// runtime's answer here, since the virtual machine may never have existed.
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

// The runtime will write its archive or configuration at its end.
void MakeAtEnd(const char* makingExtension, const char* targetExtension)
{
    if (!ComposePath(cacheRun.makingPath, "%s-making%s", cacheRun.prefix, makingExtension)) return;
    if (!CachePath(cacheRun.targetPath, cacheRun.hash, targetExtension)) return;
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
bool AddClassPathToKey(Text* key, const char* classPath, char separator)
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
            AppendText(key, "classpath %s %llu %lld\n", entry,
                       static_cast<unsigned long long>(status.size),
                       static_cast<long long>(status.modified));
            AddJar(entry);
        } else {
            AppendText(key, "classpath %s absent\n", entry);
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

void BuildKey(Text* key, const char* version, StartCacheMechanism mechanism)
{
    AppendText(key, "runtime %s\nversion %s\nmechanism %s\n", runtimeHome, version,
               mechanism == cacheAotCache ? "aot" : "dynamic");
    for (int i = 0; i < vmOptionList.count; i++) {
        const char* option = vmOptionList.entries[i].optionString;
        if (IsKeyOption(option)) AppendText(key, "option %s\n", option);
    }
    // The runtime reads these itself, as if they were options.
    const char* const variables[] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};
    for (const char* name : variables) {
        const char* value = getenv(name);
        if (value != nullptr) AppendText(key, "environment %s=%s\n", name, value);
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
        Said("another instance is writing in %s; this run goes without.\n", cacheRun.folder);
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

// The create step: a process of its own, since it ends its virtual machine.
bool CreateAotCache(const char* configuration, const char* cache)
{
    char java[kPathSize];
    OsKind kind = OsCurrentKind();
    const char* format = kind == osWindows ? "%s\\bin\\java.exe" : "%s/bin/java";
    if (!ComposePath(java, format, runtimeHome)) return false;
    if (!OsPathExists(java)) {
        Said("none: the create step needs %s.\n", java);
        return false;
    }
    char making[kPathSize];
    if (!ComposePath(making, "%s-making.aot", cacheRun.prefix)) return false;
    OsRemoveFile(making);

    char** argv = static_cast<char**>(AllocOrDie(sizeof(char*) * (vmOptionList.count + 7)));
    int argc = 0;
    argv[argc++] = java;
    for (int i = 0; i < vmOptionList.count; i++) {
        char* option = vmOptionList.entries[i].optionString;
        if (IsKeyOption(option) && !IsClassDataOption(option)) argv[argc++] = option;
    }
    Text mode = {nullptr, 0, 0};
    AppendText(&mode, "-XX:AOTConfiguration=%s", configuration);
    Text output = {nullptr, 0, 0};
    AppendText(&output, "-XX:AOTCache=%s", making);
    argv[argc++] = const_cast<char*>("-XX:AOTMode=create");
    argv[argc++] = mode.data;
    argv[argc++] = output.data;
    argv[argc++] = const_cast<char*>("-cp");
    argv[argc++] = const_cast<char*>(FinalClassPath());
    argv[argc] = nullptr;

    Said("creating %s in a process of its own.\n", cache);
    int exitCode = 1;
    bool ran = OsRunProcess(argv, &exitCode);
    if (!ran) SayError("cannot run", java);
    free(argv);
    free(mode.data);
    free(output.data);
    bool made = ran && exitCode == 0 && CompleteCache(making, cache, false);
    if (!made) OsRemoveFile(making);
    return made;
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
        Said("another instance is writing in %s; this run goes without.\n", cacheRun.folder);
        return;
    }
    if (OsPathExists(marker)) {
        Said("the runtime made no cache for these options before; this run goes without.\n");
        return;
    }
    if (VerifyCache(configuration, &cacheRun.references)) {
        bool made = CreateAotCache(configuration, cache);
        char record[kPathSize];
        OsRemoveFile(configuration);
        if (ComposePath(record, "%s.rec", configuration)) OsRemoveFile(record);
        if (made) {
            AddFormattedOption("-XX:AOTCache=%s", cache);
            Said("using %s.\n", cache);
        } else {
            WriteMarker();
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

    Text* key = &cacheRun.key;
    BuildKey(key, version, mechanism);
    if (!AddClassPathToKey(key, FinalClassPath(), ClassPathSeparator(OsCurrentKind()))) return;
    snprintf(cacheRun.hash, sizeof cacheRun.hash, "%016llx",
             static_cast<unsigned long long>(ChecksumBytes(kChecksumSeed, key->data, key->length)));

    char name[64];
    ApplicationName(name, sizeof name);
    char separator = RuntimeLayoutFor(OsCurrentKind())->separator;
    if (!ResolveFolder(cacheRun.folder)) return;
    if (!ComposePath(cacheRun.prefix, "%s%c%s", cacheRun.folder, separator, name)) return;
    if (!OsMakeDirectory(cacheRun.folder)) {
        SayError("cannot make the folder", cacheRun.folder);
        return;
    }
    char lockPath[kPathSize];
    if (!ComposePath(lockPath, "%s.lock", cacheRun.prefix)) return;
    // Held until the process ends: only its holder writes or removes.
    cacheRun.lock = OsLockFile(lockPath);
    if (cacheRun.lock != nullptr) RemoveLeftovers();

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
    AppendText(&cacheRun.references, "%s", "");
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
    free(cacheRun.key.data);
    free(cacheRun.references.data);
    for (int i = 0; i < cacheRun.jars.count; i++) free(cacheRun.jars.entries[i]);
    free(cacheRun.jars.entries);
    cacheRun = CacheRun();
}
