// A profile (INI) reader that answers as the Windows one does for the same
// file: GetPrivateProfileStringA and GetPrivateProfileIntA over the bytes of
// a file already read into memory. A missing file is the empty text.
#pragma once

#include <stddef.h>
#include <stdint.h>

uint32_t ProfileReadString(const char* text, size_t length, const char* section, const char* key,
                           const char* defaultText, char* buffer, uint32_t size);
uint32_t ProfileReadInt(const char* text, size_t length, const char* section, const char* key,
                        uint32_t defaultValue);
