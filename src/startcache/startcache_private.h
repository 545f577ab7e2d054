// The start cache's own records and steps, shared by its files: the run's
// state (startcache.cpp) and the files in the folder (files.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_private.h"
#include "os/os.h"
#include "startcache/rules.h"

// The run's paths and what FinishStartCache completes. Written by the
// launcher's thread in PrepareStartCache; read by FinishStartCache, on the
// same thread or at process exit, after the virtual machine is gone.
struct CacheRun {
    char folder[kPathSize];
    char prefix[kPathSize];  // folder, separator and the application's name
    char hash[17];
    StartCacheMechanism mechanism;
    GrowingText key;
    // The class path's jars, then those their manifests add; and for the
    // added ones the record's "reference" lines.
    ArgumentList jars;
    uint64_t jarBytes;  // the class path's jars together
    GrowingText references;
    OsFile lock;
    bool lockedByOther;  // no lock, since another instance holds it
    bool making;
    bool finished;
    char makingPath[kPathSize];
    char targetPath[kPathSize];
};
extern CacheRun cacheRun;

// An informational line, shown in -debug only.
void Said(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning line naming the path and the system's reason for the last
// failure.
void SayError(const char* what, const char* path);

// A whole small file as a text to free; null when it cannot be read or is
// too big.
char* ReadSmallFile(const char* path);
// The path of a file of this key: prefix, '-', hash, extension.
bool CachePath(char* buffer, const char* hash, const char* extension);

// ---- The folder's files (files.cpp) ------------------------------------------

// Whether the path may be trusted (DistrustReason); says why not in one
// line. A removable file is removed when this instance holds the lock, so
// that it is made anew.
bool TrustedPath(const char* path, const OsFileStatus& status, bool removable);
// A referenced file as its record line: size and time, or absent; the path
// last, since it may hold blanks.
void AppendReference(GrowingText* text, const char* path);

// True when the cache and its record are there, may be trusted, and agree
// with each other, with this run's key and with the files the manifests
// added; those reference lines go to references when it is given. A pair
// that disagrees is removed when this instance holds the lock.
bool VerifyCache(const char* path, GrowingText* references = nullptr);
// Whether the runtime wrote a file at the making name; its status.
bool WroteCache(const char* making, OsFileStatus* status);
// Reads what the runtime wrote once, records it, then gives it the
// cache's name and puts its key first in the index; false, the file
// removed, when any step fails or nothing was written.
bool CompleteCache(const char* making, const char* target);
// Marks the key as one for which the runtime makes nothing.
void WriteMarker();
// What an instance that ended before renaming left behind.
void RemoveLeftovers();

// True when a cache needing this many bytes may be made now: the folder is
// not marked full since it last changed, and its file system has the room.
// Otherwise the folder is marked full, with one warning the first time.
bool RoomToMake(uint64_t needed);
// After a making that failed: marks the folder full when the room for it
// is short now; true when it did.
bool MarkFullWhenShort(uint64_t needed);
