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

// Whether the reader decodes the text as Unicode (it starts with a UTF-8
// or UTF-16 byte-order mark) instead of taking its bytes as they are.
bool ProfileTextIsUnicode(const char* text, size_t length);
// The answer of ProfileReadString as UTF-16 units, before the Windows
// reader would turn them into ANSI text; size counts units, the zero
// that ends them included.
uint32_t ProfileReadUnits(const char* text, size_t length, const char* section, const char* key,
                          const char* defaultText, uint16_t* units, uint32_t size);
