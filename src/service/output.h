// A service's output and working directory: standard output and error go
// into log files rotated by size, and the service runs in the INI file's
// directory or in workdir. Private to the service host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/base.h"
#include "os/os.h"

// The folders the service enters and writes its logs in hold at most this
// many characters as the system counts them (OsTextCharacters), in buffers
// of kLogPathSize bytes, which any such folder fits in any script; a log's
// name is the executable's, a file name of at most 259 characters; a
// log's path is the folder's, the name's and the log's own ending.
const size_t kLogPathCharacters = 511;
const size_t kLogPathSize = 3 * kLogPathCharacters + 1;
const size_t kLogNameSize = 3 * 259 + 1;
const size_t kLogFilePathSize = kLogPathSize + kLogNameSize + 16;
const uint32_t kDefaultLogSizeMiB = 10;
const uint32_t kMaxLogSizeMiB = 4095;
const uint32_t kDefaultLogKeep = 5;
const uint32_t kMaxLogKeep = 99;

// The [service] keys logdir, logsize and logkeep, as read and checked.
struct LogSettings {
    const char* directory;  // logdir as given, or null for the INI's folder
    uint64_t maxBytes;      // 0: the files are never rotated
    uint32_t keep;          // older files kept beside the current one
};

// Reads the log keys; false with the refusal appended to message (key,
// value and what is allowed, no line end) when a value is not known.
bool ReadLogSettings(LogSettings* settings, GrowingText* message);

// Whether others than the running user and root could put a file or a
// link in the folder: one that others may write, unless it is sticky
// (each may remove only what is theirs) and the user's or root's, as /tmp.
// Windows: never; a log tether makes there gets its own descriptor, and
// the usual folders of an application (below C:\, whose entries let every
// user change what is made in them) would otherwise all be refused.
bool LogFolderShared(const OsFileStatus& status, OsKind kind);

// path when it is absolute, else path below base; false when it does not
// fit. Windows: a drive's root, "\" or "\\" makes it absolute; POSIX: "/".
bool ResolvePath(const char* base, const char* path, char* buffer, size_t size, OsKind kind);

// The executable's file name without its extension.
bool ProgramBaseName(const char* executablePath, char* buffer, size_t size, OsKind kind);

// <directory>/<base>.out.log for standard output, .err.log for standard
// error; the n-th older file (index n > 0) is <base>.out.<n>.log.
bool LogFilePath(const char* directory, const char* baseName, int stream, uint32_t index,
                 char* buffer, size_t size, OsKind kind);

// One stream's log file. Rotated only between lines, so that no line is
// torn, lost or written twice; a file may pass maxBytes by the rest of the
// chunk that crossed it.
struct LogWriter {
    char directory[kLogPathSize];
    char baseName[kLogNameSize];
    int stream;
    uint64_t maxBytes;
    uint32_t keep;
    OsFile file;
    uint64_t size;
    bool atLineStart;
    // The current file cannot be opened or written: its output goes to
    // standard error meanwhile.
    bool failing;
    bool rotationFailureLogged;
};

// Prepares a writer and opens its current file; false when it cannot be
// opened, which is logged once as an error event.
bool OpenLogWriter(LogWriter* writer, const char* directory, const char* baseName, int stream,
                   const LogSettings* settings);
// Appends what was captured, rotating first when the file is full and a
// line has just ended. What the file does not take goes to the standard
// error the process started with; that is an error event once, and again
// when the file takes the output again.
void WriteLog(LogWriter* writer, const char* data, size_t size);

// The service's working directory: workdir below the INI file's folder,
// or that folder; false when it does not fit.
bool ServiceWorkingDirectory(const char* iniDirectory, char* buffer, size_t size);

// Whether a service's output goes into the logs. Windows: always, since a
// service's standard handles lead nowhere; POSIX: only when logdir is set,
// since systemd gives the output to the journal already.
bool CapturesOutput(OsKind kind, const char* logDir);

// Service mode, before the Java application: enters the working directory
// and starts capturing into the logs. Each failure is an error event and
// the service runs on.
void PrepareServiceProcess();
// Right before the final report: waits until the logs hold everything
// written so far.
void FlushServiceOutput();

// Back to the state at process start, for tests.
void ResetOutputState();
