// The start cache's files: each cache's record, the index of the newest
// keys, the markers, and the room a cache needs. Only the instance that
// holds the lock writes or removes any of them.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "startcache/startcache_private.h"

namespace {

const int kKeptKeys = 2;
const size_t kReadPiece = 1 << 20;
const size_t kMaxTextFile = 1 << 20;

// The file's checksum, read in pieces of one size; false on a read failure
// or when the file is not of the size expected (still being written).
bool FileChecksum(const char* path, uint64_t expectedSize, uint64_t* checksum)
{
    OsFile file = OsOpenFileForReading(path);
    if (file == nullptr) return false;
    char* piece = static_cast<char*>(AllocOrDie(kReadPiece));
    uint64_t state = kChecksumSeed;
    uint64_t total = 0;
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
        total += filled;
        if (filled < kReadPiece || !good) break;
    }
    free(piece);
    OsCloseFile(file);
    *checksum = state;
    return good && total == expectedSize;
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
        GrowingText now = {nullptr, 0, 0};
        AppendReference(&now, name);
        bool same = now.length == static_cast<size_t>(end + 1 - line) &&
                    memcmp(now.text, line, now.length) == 0;
        free(now.text);
        if (!same) return false;
        line = end + 1;
    }
    return true;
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
    GrowingText index = {nullptr, 0, 0};
    AppendFormat(&index, "%s\n", hash);
    int kept = 1;
    for (char* line = old != nullptr ? strtok(old, "\r\n") : nullptr; line != nullptr;
         line = strtok(nullptr, "\r\n")) {
        // Only what tether wrote: sixteen hexadecimal digits.
        if (strcmp(line, hash) == 0 || strlen(line) != 16 ||
            strspn(line, "0123456789abcdef") != 16) {
            continue;
        }
        if (kept < kKeptKeys) {
            AppendFormat(&index, "%s\n", line);
            kept++;
        } else {
            RemoveKeyFiles(line);
        }
    }
    free(old);
    WriteFileByRename(index.text, index.length, temporary, indexPath);
    free(index.text);
}

// The record's own lines after its header, when the record describes the
// file as it is now.
const char* MatchingRecord(const char* record, const OsFileStatus& status)
{
    CacheRecord header;
    if (!ParseRecordHeader(record, &header)) return nullptr;
    bool same = header.size == status.size && header.modified == status.modified &&
                header.volume == status.volume && header.fileIndex == status.fileIndex;
    return same ? record + header.length : nullptr;
}

// The marker of a folder whose file system had no room for a cache.
bool FullMarkerPath(char* path)
{
    return ComposePath(path, "%s.full", cacheRun.prefix);
}

// Marks the folder full: the marker holds the folder's time once it is
// there, so that a later change to the folder is seen. On a full disk that
// text may not fit; the marker's own time then stands for it.
void MarkFull()
{
    char marker[kPathSize];
    if (!FullMarkerPath(marker)) return;
    OsRemoveFile(marker);
    OsFile file = OsCreateNewFile(marker);
    if (file == nullptr) return;
    OsFileStatus folder;
    bool written = false;
    if (OsQueryFileStatus(cacheRun.folder, &folder)) {
        char text[32];
        int length = snprintf(text, sizeof text, "%lld\n", static_cast<long long>(folder.modified));
        written = OsWriteFile(file, text, static_cast<size_t>(length));
    }
    if (!OsCloseFile(file) || !written) {
        // Keep it empty rather than half written.
        OsRemoveFile(marker);
        file = OsCreateNewFile(marker);
        if (file != nullptr) OsCloseFile(file);
    }
}

// True when the folder is marked full and has not changed since.
bool MarkedFull()
{
    char marker[kPathSize];
    OsFileStatus markerStatus;
    OsFileStatus folder;
    if (!FullMarkerPath(marker) || !OsQueryFileStatus(marker, &markerStatus)) return false;
    if (!OsQueryFileStatus(cacheRun.folder, &folder)) return false;
    char* text = ReadSmallFile(marker);
    long long recorded = 0;
    bool unchanged = text != nullptr && sscanf(text, "%lld", &recorded) == 1
                         ? folder.modified == recorded
                         : folder.modified <= markerStatus.modified;
    free(text);
    if (unchanged) return true;
    OsRemoveFile(marker);
    return false;
}

}  // namespace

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
    uint32_t code = OsLastError();
    char reason[256];
    FormatLastErrorText(reason, sizeof reason);
    // A folder made by root's -debug, or before -update changed the
    // service's account, keeps its owner.
    const char* cause = OsAccessDenied(code)
                            ? " (the folder and its files keep the owner that made them: remove "
                              "the folder, or give it to this account)"
                            : "";
    fprintf(stderr, "Warning: start cache: %s %s: %s%s\n", what, path, reason, cause);
}

char* ReadSmallFile(const char* path)
{
    OsFile file = OsOpenFileForReading(path);
    if (file == nullptr) return nullptr;
    GrowingText text = {nullptr, 0, 0};
    AppendText(&text, "", 0);
    char piece[4096];
    for (;;) {
        int64_t count = OsReadFile(file, piece, sizeof piece);
        if (count <= 0 || text.length + static_cast<size_t>(count) > kMaxTextFile) {
            OsCloseFile(file);
            if (count == 0) return text.text;
            free(text.text);
            return nullptr;
        }
        AppendText(&text, piece, static_cast<size_t>(count));
    }
}

bool CachePath(char* buffer, const char* hash, const char* extension)
{
    return ComposePath(buffer, "%s-%s%s", cacheRun.prefix, hash, extension);
}

bool TrustedPath(const char* path, const OsFileStatus& status, bool removable)
{
    const char* reason = DistrustReason(status);
    if (reason == nullptr) return true;
    bool remove = removable && cacheRun.lock != nullptr;
    fprintf(stderr, "Warning: start cache: not used, since %s %s%s.\n", path, reason,
            remove ? "; it is removed and made anew" : "");
    if (remove) OsRemoveFile(path);
    return false;
}

void AppendReference(GrowingText* text, const char* path)
{
    OsFileStatus status;
    if (OsQueryFileStatus(path, &status) && !status.isDirectory) {
        AppendFormat(text, "reference %llu %lld %s\n", static_cast<unsigned long long>(status.size),
                     static_cast<long long>(status.modified), path);
    } else {
        AppendFormat(text, "reference absent %s\n", path);
    }
}

bool VerifyCache(const char* path, GrowingText* references)
{
    char recordPath[kPathSize];
    if (!ComposePath(recordPath, "%s.rec", path)) return false;
    OsFileStatus status;
    OsFileStatus recordStatus;
    bool present = OsQueryFileStatus(path, &status);
    bool recorded = OsQueryFileStatus(recordPath, &recordStatus);
    if (!present && !recorded) return false;
    // Both are looked at, so that neither stays behind untrusted.
    bool trusted = !present || TrustedPath(path, status, true);
    trusted = (!recorded || TrustedPath(recordPath, recordStatus, true)) && trusted;
    if (!trusted) return false;

    bool good = false;
    char* record = present && recorded ? ReadSmallFile(recordPath) : nullptr;
    const char* rest = record != nullptr && !status.isDirectory && !recordStatus.isDirectory
                           ? MatchingRecord(record, status)
                           : nullptr;
    if (rest != nullptr && strncmp(rest, cacheRun.key.text, cacheRun.key.length) == 0 &&
        ReferencesUnchanged(rest + cacheRun.key.length)) {
        good = true;
        if (references != nullptr) AppendFormat(references, "%s", rest + cacheRun.key.length);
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

void WriteMarker()
{
    char marker[kPathSize];
    char temporary[kPathSize];
    if (!CachePath(marker, cacheRun.hash, ".none")) return;
    if (!ComposePath(temporary, "%s-making.none", cacheRun.prefix)) return;
    if (WriteFileByRename("", 0, temporary, marker)) UpdateIndex(cacheRun.hash);
}

void RemoveLeftovers()
{
    const char* const extensions[] = {".jsa", ".aotconf", ".aot", ".rec", ".index", ".none"};
    for (const char* extension : extensions) {
        char path[kPathSize];
        if (ComposePath(path, "%s-making%s", cacheRun.prefix, extension)) OsRemoveFile(path);
    }
}

bool WroteCache(const char* making, OsFileStatus* status)
{
    return OsQueryFileStatus(making, status) && !status->isDirectory && status->size > 0;
}

bool CompleteCache(const char* making, const char* target)
{
    OsFileStatus status;
    uint64_t checksum = 0;
    if (!WroteCache(making, &status)) return false;
    // The runtime creates its files as the umask lets it.
    if (!OsRemoveOthersWrite(making)) {
        SayError("cannot restrict", making);
        OsRemoveFile(making);
        return false;
    }
    // The one read of the whole file: later starts compare its size, time
    // and identity with the record instead.
    if (!FileChecksum(making, status.size, &checksum)) {
        SayError("cannot read", making);
        OsRemoveFile(making);
        return false;
    }
    char header[kRecordHeaderSize];
    FormatRecordHeader(status, checksum, header);
    GrowingText record = {nullptr, 0, 0};
    AppendFormat(&record, "%s%s%s", header, cacheRun.key.text,
                 cacheRun.references.text != nullptr ? cacheRun.references.text : "");
    char recordPath[kPathSize];
    char temporary[kPathSize];
    bool done = ComposePath(recordPath, "%s.rec", target) &&
                ComposePath(temporary, "%s-making.rec", cacheRun.prefix) &&
                WriteFileByRename(record.text, record.length, temporary, recordPath);
    free(record.text);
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

bool RoomToMake(uint64_t needed)
{
    if (MarkedFull()) {
        Said("none made: %s was full, and has not changed since; this run goes without.\n",
             cacheRun.folder);
        return false;
    }
    uint64_t free = 0;
    // A system that cannot tell gets the benefit of the doubt.
    if (!OsQueryFreeSpace(cacheRun.folder, &free) || free >= needed) return true;
    fprintf(stderr,
            "Warning: start cache: none made, since %s has %llu MB free and making the cache "
            "needs about %llu MB; later starts try again once the folder changes.\n",
            cacheRun.folder, static_cast<unsigned long long>(free >> 20),
            static_cast<unsigned long long>((needed + (1 << 20) - 1) >> 20));
    MarkFull();
    return false;
}

bool MarkFullWhenShort(uint64_t needed)
{
    uint64_t free = 0;
    if (!OsQueryFreeSpace(cacheRun.folder, &free) || free >= needed) return false;
    fprintf(stderr,
            "Warning: start cache: the runtime could not write its cache in %s (%llu MB free); "
            "later starts try again once the folder changes.\n",
            cacheRun.folder, static_cast<unsigned long long>(free >> 20));
    MarkFull();
    return true;
}
