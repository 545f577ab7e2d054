// The configuration's own operations, beside ReadServiceConfig.
#pragma once

#include <stddef.h>

#include "os/os.h"

const size_t kModulePathSize = 512;
const size_t kConfigTextSize = 4096;
const int kMaxParams = 100;

// Fills path (kModulePathSize bytes) with the INI file's path; the empty
// text when the executable's path cannot be had, which is logged.
void IniPathForModule(char* path);

// Turns an executable's path into its INI file's path, in place. Windows:
// the last three characters become "ini". POSIX: the file name's extension
// becomes "ini", or ".ini" is appended when it has none. False when the
// result would not fit size bytes; the path is then left as it was.
bool IniPathFromExecutable(char* path, size_t size, OsKind kind);

// The key name of param index (0 to 99): "param" and two digits.
void ParamKeyName(int index, char name[8]);
