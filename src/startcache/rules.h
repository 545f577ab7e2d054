// The start cache's pure rules, with the system as a parameter: versions,
// options, paths and the checksum.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "os/os.h"

enum StartCacheMechanism { cacheNone, cacheDynamicArchive, cacheAotCache };

// The feature release of a version text: "17.0.15" is 17, "1.8.0_392" 8;
// 0 when the text does not start with a number.
int JavaFeatureRelease(const char* version);
StartCacheMechanism MechanismForRelease(int release);

// The full version that a runtime's release file names: JAVA_RUNTIME_VERSION,
// else JAVA_VERSION, without its quotes. False when it names neither or the
// value does not fit.
bool ReleaseFileVersion(const char* text, char* buffer, size_t size);

// An option by which the params choose class-data sharing themselves.
bool IsClassDataOption(const char* option);
// An option that may change what an archive holds or how memory is laid
// out: every option but the system properties (module and class-loader
// properties excepted), logging and verbose output.
bool IsKeyOption(const char* option);

// An entry of a jar manifest's Class-Path (a URL relative to the jar's own)
// as a file path on this system; false for another scheme than file, or a
// path that does not fit.
bool ManifestEntryPath(const char* jarPath, const char* entry, OsKind kind, char* path,
                       size_t size);

char ClassPathSeparator(OsKind kind);

// A 64-bit checksum, fed in pieces: every piece but the last must be a
// multiple of 8 bytes long. Start with kChecksumSeed. The size is not in it:
// compare sizes apart.
const uint64_t kChecksumSeed = 0x9e3779b97f4a7c15ull;
uint64_t ChecksumBytes(uint64_t state, const void* data, size_t size);

// Why a file or folder of the cache may not be trusted, as words to follow
// its path; null when it may: it belongs to the running user or the
// administrator, and no one else may write it (the rule ssh applies to
// its keys).
const char* DistrustReason(const OsFileStatus& status);

// The bytes a run that makes a cache should find free before the runtime
// writes it at its end (a class-data archive, or the configuration that
// an ahead-of-time cache is created from): a floor, and more for larger
// class paths. Generous, since a write that fails fails the whole run.
uint64_t RoomToRecord(StartCacheMechanism mechanism, uint64_t jarBytes);
// The bytes the create step should find free: the ahead-of-time cache is
// about as large as its configuration, which stays until the step ends.
uint64_t RoomToCreate(uint64_t configurationBytes);

// A cache's record begins with the file as tether made it: its size, time
// and identity, and the checksum of its bytes; the key's lines follow.
struct CacheRecord {
    uint64_t size;
    int64_t modified;
    uint64_t volume;
    uint64_t fileIndex;
    uint64_t checksum;
    size_t length;  // of the header, the key's lines start there
};
const size_t kRecordHeaderSize = 160;
void FormatRecordHeader(const OsFileStatus& status, uint64_t checksum,
                        char (&header)[kRecordHeaderSize]);
// False when the text does not begin with such a header.
bool ParseRecordHeader(const char* text, CacheRecord* record);
