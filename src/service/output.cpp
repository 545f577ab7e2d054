#include "service/output.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/base.h"
#include "config/config.h"
#include "service/service.h"

namespace {

const uint64_t kMiB = 1024 * 1024;
// How long the final report waits for the readers to pass on the rest.
const uint32_t kDrainTimeout = 5000;

// One writer per captured stream; each is used only by its stream's
// reader thread once capture has started.
LogWriter logWriters[2];
// Set by the service-main thread before capture starts; read-only after.
bool capturing;

bool IsSeparator(char c, OsKind kind)
{
    // On POSIX a backslash is an ordinary file name character, so it separates nothing there.
    return c == '/' || (kind == osWindows && c == '\\');
}

bool IsAbsolute(const char* path, OsKind kind)
{
    if (kind == osPosix) return path[0] == '/';
    // path[1] is read only after path[0] proved to be a letter, so an empty path is never read
    // past its end.
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':';
    return IsSeparator(path[0], kind) || drive;
}

// The three texts one after the other; false when they do not fit.
bool Join(char* buffer, size_t size, const char* a, const char* b = "", const char* c = "")
{
    int length = snprintf(buffer, size, "%s%s%s", a, b, c);
    // snprintf returns the length it wanted to write. With size 4, "abc" fits, but "abcd" returns
    // 4 and has lost its last character to the terminator.
    return length >= 0 && static_cast<size_t>(length) < size;
}

bool ReadNumberKey(const char* key, const char* text, uint32_t max, uint32_t* value,
                   GrowingText* message)
{
    if (text == nullptr || ParseUnsigned(text, max, value)) return true;
    AppendFormat(message, "%s=%s is not allowed: use a whole number from 0 to %u", key, text, max);
    return false;
}

// Once per writer: a rotation that fails once fails again.
void LogRotationFailure(LogWriter* writer, uint32_t code, const char* path)
{
    if (writer->rotationFailureLogged) return;
    writer->rotationFailureLogged = true;
    char message[kLogFilePathSize + 64];
    snprintf(message, sizeof message, "Rotating %s failed.", path);
    WriteErrorEvent(code, message);
}

bool WriterPath(const LogWriter* writer, uint32_t index, char* buffer, size_t size)
{
    return LogFilePath(writer->directory, writer->baseName, writer->stream, index, buffer, size,
                       OsCurrentKind());
}

// The current file's path, for a message; false when it does not fit.
bool CurrentPath(const LogWriter* writer, char* buffer, size_t size)
{
    if (WriterPath(writer, 0, buffer, size)) return true;
    buffer[0] = '\0';
    return false;
}

// False with the system's code; 0 when the path does not fit, which no
// call failed, or when what is there is no file of the service's own
// (*foreign).
bool OpenCurrentFile(LogWriter* writer, uint32_t* code, bool* foreign)
{
    char path[kLogFilePathSize];
    *code = 0;
    *foreign = false;
    if (!WriterPath(writer, 0, path, sizeof path)) return false;
    writer->file = OsOpenAppendFile(path, &writer->size, foreign);
    if (writer->file != nullptr) return true;
    *code = *foreign ? 0 : OsLastError();
    return false;
}

// A log that cannot be written (a full disk) fails at every chunk: said
// once, and once more when it takes the output again. Meanwhile the output
// goes to the standard error the process started with, the journal under
// systemd, so that none is lost.
void Divert(LogWriter* writer, uint32_t code, const char* data, size_t size)
{
    OsWriteUncaptured(data, size);
    if (writer->failing) return;
    writer->failing = true;
    char path[kLogFilePathSize];
    CurrentPath(writer, path, sizeof path);
    char message[kLogFilePathSize + 128];
    snprintf(message, sizeof message,
             "Writing the log %s failed: its output goes to standard error until it can be "
             "written again.",
             path);
    WriteErrorEvent(code, message);
}

void ReportWritable(LogWriter* writer)
{
    if (!writer->failing) return;
    writer->failing = false;
    char path[kLogFilePathSize];
    CurrentPath(writer, path, sizeof path);
    char message[kLogFilePathSize + 64];
    snprintf(message, sizeof message, "Writing the log %s works again.", path);
    WriteErrorEvent(0, message);
}

// The oldest kept file goes, each other moves up one, the current one
// becomes the first older one.
void Rotate(LogWriter* writer)
{
    if (writer->file != nullptr) OsCloseFile(writer->file);
    writer->file = nullptr;
    writer->size = 0;
    char from[kLogFilePathSize];
    char to[kLogFilePathSize];
    if (writer->keep == 0 && WriterPath(writer, 0, from, sizeof from)) OsRemoveFile(from);
    for (uint32_t index = writer->keep; index > 0; index--) {
        if (!WriterPath(writer, index - 1, from, sizeof from) ||
            !WriterPath(writer, index, to, sizeof to)) {
            continue;
        }
        if (OsRenameFile(from, to)) continue;
        uint32_t code = OsLastError();
        // A file not there yet (the first rotations) is nothing to move.
        if (OsPathExists(from)) LogRotationFailure(writer, code, from);
    }
    // One that does not open is tried again with the next chunk.
    uint32_t code;
    bool foreign;
    OpenCurrentFile(writer, &code, &foreign);
}

void Append(LogWriter* writer, const char* data, size_t size)
{
    uint32_t code = 0;
    bool foreign = false;
    if (writer->file == nullptr && !OpenCurrentFile(writer, &code, &foreign)) {
        Divert(writer, code, data, size);
        return;
    }
    if (!OsWriteFile(writer->file, data, size)) {
        Divert(writer, OsLastError(), data, size);
        return;
    }
    writer->size += size;
    ReportWritable(writer);
}

void CaptureSink(int stream, const char* data, size_t size)
{
    // Index 1 is standard error and 0 standard output, the order in which StartCapture opens the
    // writers.
    WriteLog(&logWriters[stream == kStandardError ? 1 : 0], data, size);
}

// The folder of the executable and so of its INI file, into buffer;
// false when the path cannot be had, which the configuration has logged.
bool ProgramDirectory(char* buffer, size_t size)
{
    char executable[kModulePathSize];
    return OsExecutablePath(executable, sizeof executable) != 0 &&
           DirectoryOfPath(executable, buffer, size, OsCurrentKind());
}

void EnterWorkingDirectory(const char* iniDirectory)
{
    char directory[kLogPathSize];
    bool fits = ServiceWorkingDirectory(iniDirectory, directory, sizeof directory);
    if (!fits || !OsSetWorkingDirectory(directory)) {
        // A path that does not fit failed no system call.
        uint32_t code = fits ? OsLastError() : 0;
        GrowingText message = {nullptr, 0, 0};
        AppendFormat(&message, "Entering the working directory %s failed.",
                     serviceConfig.workDir != nullptr ? serviceConfig.workDir : iniDirectory);
        WriteErrorEvent(code, message.text);
        free(message.text);
    }
}

// A folder that others may write is refused: they could plant a file or
// a link at a log's name, or swap one at a rotation. The output stays on
// the standard streams, the journal under systemd.
bool LogFolderTrusted(const char* directory)
{
    OsFileStatus status;
    // A folder that is not there fails the open, which says so.
    if (!OsQueryFileStatus(directory, &status) || !LogFolderShared(status, OsCurrentKind())) return true;
    char message[kLogPathSize + 160];
    snprintf(message, sizeof message,
             "The log folder %s may be written by other users: no log is written there, and "
             "the output goes to standard output and standard error instead.",
             directory);
    WriteErrorEvent(0, message);
    return false;
}

void StartCapture(const char* iniDirectory)
{
    LogSettings settings;
    GrowingText message = {nullptr, 0, 0};
    bool known = ReadLogSettings(&settings, &message);
    free(message.text);
    if (!known) {
        // The start's check refuses the key and says so; the defaults
        // capture what comes until then.
        settings.directory = serviceConfig.logDir;
        settings.maxBytes = kDefaultLogSizeMiB * kMiB;
        settings.keep = kDefaultLogKeep;
    }
    char directory[kLogPathSize];
    char executable[kModulePathSize];
    char baseName[kLogNameSize];
    const char* wanted = settings.directory != nullptr ? settings.directory : ".";
    // Only the executable's path comes from a system call.
    bool named = OsExecutablePath(executable, sizeof executable) != 0;
    uint32_t code = named ? 0 : OsLastError();
    if (!named || !ResolvePath(iniDirectory, wanted, directory, sizeof directory, OsCurrentKind()) ||
        !ProgramBaseName(executable, baseName, sizeof baseName, OsCurrentKind())) {
        WriteErrorEvent(code, "The log folder's path is too long.");
        return;
    }
    if (!LogFolderTrusted(directory)) return;
    // A folder that cannot be written to leaves the output uncaptured:
    // the service runs all the same.
    if (!OpenLogWriter(&logWriters[0], directory, baseName, kStandardOutput, &settings)) return;
    if (!OpenLogWriter(&logWriters[1], directory, baseName, kStandardError, &settings)) {
        OsCloseFile(logWriters[0].file);
        logWriters[0].file = nullptr;
        return;
    }
    capturing = OsStartCapture(CaptureSink);
    if (!capturing) {
        WriteErrorEvent(OsLastError(), "Capturing the output failed.");
        return;
    }
    // The echo and the configuration's warnings went out before the
    // capture began: each start's part of the logs begins with them.
    size_t length = 0;
    const char* echo = ConfigurationEcho(&length);
    fwrite(echo, 1, length, stdout);
    const char* warnings = ConfigurationWarnings(&length);
    fwrite(warnings, 1, length, stderr);
}

}  // namespace

bool ReadLogSettings(LogSettings* settings, GrowingText* message)
{
    settings->directory = serviceConfig.logDir;
    uint32_t sizeMiB = kDefaultLogSizeMiB;
    uint32_t keep = kDefaultLogKeep;
    bool known =
        ReadNumberKey("logsize", serviceConfig.logSize, kMaxLogSizeMiB, &sizeMiB, message) &&
        ReadNumberKey("logkeep", serviceConfig.logKeep, kMaxLogKeep, &keep, message);
    settings->maxBytes = sizeMiB * kMiB;
    settings->keep = keep;
    return known;
}

bool LogFolderShared(const OsFileStatus& status, OsKind kind)
{
    return kind == osPosix && status.othersMayWrite && !(status.sticky && status.ownerTrusted);
}

bool ResolvePath(const char* base, const char* path, char* buffer, size_t size, OsKind kind)
{
    // With an empty base a relative path stays as it is. This also guards the look at the last
    // character of base further down.
    if (IsAbsolute(path, kind) || base[0] == '\0') return Join(buffer, size, path);
    if (strcmp(path, ".") == 0) return Join(buffer, size, base);
    const char* separator = kind == osWindows ? "\\" : "/";
    // Prevents a doubled separator after a root: "C:\" and "logs" give "C:\logs", "C:\app" and
    // "logs" give "C:\app\logs".
    if (IsSeparator(base[strlen(base) - 1], kind)) separator = "";
    return Join(buffer, size, base, separator, path);
}

bool ProgramBaseName(const char* executablePath, char* buffer, size_t size, OsKind kind)
{
    const char* name = executablePath;
    for (const char* c = executablePath; *c != '\0'; c++) {
        if (IsSeparator(*c, kind)) name = c + 1;
    }
    const char* dot = strrchr(name, '.');
    // Only the last extension goes, so "a.b.exe" gives "a.b". A name whose only dot comes first,
    // such as ".x", is kept whole, and a path ending in a separator has no name and is refused.
    size_t length = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
    if (length == 0 || length >= size) return false;
    memcpy(buffer, name, length);
    buffer[length] = '\0';
    return true;
}

bool LogFilePath(const char* directory, const char* baseName, int stream, uint32_t index,
                 char* buffer, size_t size, OsKind kind)
{
    const char* kindName = stream == kStandardError ? "err" : "out";
    // The 32 extra bytes hold the longest suffix, ".out.4294967295.log", which is 19 characters.
    char name[kLogNameSize + 32];
    int length = index == 0
        ? snprintf(name, sizeof name, "%s.%s.log", baseName, kindName)
        : snprintf(name, sizeof name, "%s.%s.%u.log", baseName, kindName, index);
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) return false;
    return ResolvePath(directory, name, buffer, size, kind);
}

bool OpenLogWriter(LogWriter* writer, const char* directory, const char* baseName, int stream,
                   const LogSettings* settings)
{
    *writer = LogWriter();
    if (!Join(writer->directory, sizeof writer->directory, directory) ||
        !Join(writer->baseName, sizeof writer->baseName, baseName)) {
        return false;
    }
    writer->stream = stream;
    writer->maxBytes = settings->maxBytes;
    writer->keep = settings->keep;
    writer->atLineStart = true;
    uint32_t code = 0;
    bool foreign = false;
    if (OpenCurrentFile(writer, &code, &foreign)) return true;
    writer->failing = true;
    char path[kLogFilePathSize];
    char message[kLogFilePathSize + 320];
    bool named = CurrentPath(writer, path, sizeof path);
    if (foreign) {
        // Put there by another user of a shared folder, as /tmp is: refused
        // as a folder that others may write is.
        snprintf(message, sizeof message,
                 "The log %s is not a regular file of the service's account or root: no log "
                 "is written there, and the output goes to standard output and standard error "
                 "instead.",
                 path);
    } else if (named && OsAccessDenied(code)) {
        // What -update's new account, or root's run, cannot tell itself.
        snprintf(message, sizeof message,
                 "Opening the log %s failed: this account may not write it. A log and its "
                 "folder keep the owner that made them (the account the service ran as before "
                 "-update changed it, or root): give them to this account, or remove the old "
                 "logs.",
                 path);
    } else if (named) {
        snprintf(message, sizeof message, "Opening the log %s failed.", path);
    } else {
        snprintf(message, sizeof message,
                 "The log path is too long: opening the log in %s failed.", writer->directory);
    }
    WriteErrorEvent(code, message);
    return false;
}

void WriteLog(LogWriter* writer, const char* data, size_t size)
{
    // Example with maxBytes 10 and size 8: "abcd\nef" goes in whole, making 15. The next chunk,
    // "g\nhi\n", finds the file full in mid-line, so "g\n" completes the line at 17; the second
    // pass rotates and writes "hi\n" to the new file.
    while (size > 0) {
        bool full = writer->maxBytes != 0 && writer->size >= writer->maxBytes;
        if (full && writer->atLineStart) {
            Rotate(writer);
            // Cleared without checking the size again, so the rest of the chunk is written whole
            // even if Rotate could not begin an empty file.
            full = false;
        }
        // A full file takes only the rest of its last line.
        size_t part = size;
        if (full) {
            const char* lineEnd = static_cast<const char*>(memchr(data, '\n', size));
            // The line end belongs to the part. Without one the whole chunk continues the line and
            // stays in the full file. The part is at least one byte, so the loop always advances.
            if (lineEnd != nullptr) part = static_cast<size_t>(lineEnd - data) + 1;
        }
        Append(writer, data, part);
        writer->atLineStart = data[part - 1] == '\n';
        data += part;
        size -= part;
    }
}

bool ServiceWorkingDirectory(const char* iniDirectory, char* buffer, size_t size)
{
    const char* wanted = serviceConfig.workDir != nullptr ? serviceConfig.workDir : ".";
    return ResolvePath(iniDirectory, wanted, buffer, size, OsCurrentKind());
}

bool ServiceWorkDir(const char* iniPath, const char* workDir, OsKind kind, char* buffer,
                    size_t size)
{
    // Follows the same rule as ServiceWorkingDirectory but takes the INI file's path and the
    // system as arguments; InstallService uses it for the folder it registers.
    char iniDirectory[kLogPathSize];
    return DirectoryOfPath(iniPath, iniDirectory, sizeof iniDirectory, kind) &&
           ResolvePath(iniDirectory, workDir != nullptr ? workDir : ".", buffer, size, kind);
}

bool CapturesOutput(OsKind kind, const char* logDir)
{
    return kind == osWindows || logDir != nullptr;
}

void PrepareServiceProcess()
{
    char iniDirectory[kLogPathSize];
    if (!ProgramDirectory(iniDirectory, sizeof iniDirectory)) return;
    EnterWorkingDirectory(iniDirectory);
    if (CapturesOutput(OsCurrentKind(), serviceConfig.logDir)) {
        StartCapture(iniDirectory);
        return;
    }
    // The journal names each line by the program, as systemd does for the
    // unit's own stream.
    char executable[kModulePathSize];
    char baseName[kLogNameSize];
    if (OsExecutablePath(executable, sizeof executable) == 0 ||
        !ProgramBaseName(executable, baseName, sizeof baseName, OsCurrentKind())) {
        return;
    }
    if (!OsSendErrorsToJournal(baseName)) {
        WriteErrorEvent(OsLastError(), "Sending standard error to the journal at priority err failed.");
    }
}

void FlushServiceOutput()
{
    // Without capture there is nothing to wait for. A timeout is only logged, so the final report
    // still follows.
    if (capturing && !OsDrainCapture(kDrainTimeout)) {
        WriteErrorEvent(0, "The last output did not reach the log before the service stopped.");
    }
}

void ResetOutputState()
{
    // Nothing here is locked, so no reader thread may still be using the writers.
    capturing = false;
    logWriters[0] = LogWriter();
    logWriters[1] = LogWriter();
}
