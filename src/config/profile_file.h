// The INI file's bytes as the profile reader reads them: the whole file,
// read through the seam the first time a key of it is asked for and kept
// for every key after. The configuration reads one file, key after key, on
// the entry's thread before any other thread exists.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ProfileFile {
    char* path;
    char* bytes;  // null for a file that does not open
    size_t length;
    // False when the file does not open, or a read failed part-way: the
    // system's error then; the bytes read before it stay.
    bool whole;
    uint32_t error;
    // Counts the files read, so that what a platform made of one file's
    // bytes is not taken for another's.
    uint32_t serial;
};

// The file at path, read now unless it was the last one read.
const ProfileFile& CachedProfileFile(const char* path);

// Forgets the file read, for tests.
void ResetProfileFile();
