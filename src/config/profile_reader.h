// A profile (INI) reader that answers as the Windows one does for the same
// file: GetPrivateProfileStringA and GetPrivateProfileIntA over the bytes of
// a file already read into memory, a null key listing the section's key
// names as OsReadProfileString says. A missing file is the empty text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "os/os.h"

uint32_t ProfileReadString(const char* text, size_t length, const char* section, const char* key,
                           const char* defaultText, char* buffer, uint32_t size);
uint32_t ProfileReadInt(const char* text, size_t length, const char* section, const char* key,
                        uint32_t defaultValue);

// The Windows reader reads an integer as a text into a buffer of this many
// units first (the zero that ends them included), then reads that text:
// leading units up to the space skipped, a sign, a base prefix "0b", "0o"
// or "0x" (lower case only), and the digits of that base up to the first
// unit that is none, all modulo 2^32.
const uint32_t kProfileIntegerTextSize = 30;
uint32_t ProfileParseInteger(const uint16_t* units, size_t count);

// Whether the reader decodes the text as Unicode (it starts with a UTF-8
// or UTF-16 byte-order mark) instead of taking its bytes as they are.
bool ProfileTextIsUnicode(const char* text, size_t length);
// The answer of ProfileReadString as UTF-16 units, before the Windows
// reader would turn them into ANSI text; size counts units, the zero
// that ends them included. The key is UTF-16 units too (ended by a zero),
// so that a name past Windows-1252 is found as written; a null key lists
// the section's key names as units, each ended by a zero.
uint32_t ProfileReadUnits(const char* text, size_t length, const char* section,
                          const char16_t* key, const char* defaultText, uint16_t* units,
                          uint32_t size);

// The same answer from a file that the system has decoded into UTF-16
// units (count of them) already: a code page's double-byte characters are
// then whole units, and a second byte that looks like '[' or ']' is none.
uint32_t ProfileReadDecodedUnits(const uint16_t* text, size_t count, const char* section,
                                 const char16_t* key, const char* defaultText, uint16_t* units,
                                 uint32_t size);

// How this program decodes its INI file to hand its values on in the
// process's own encoding.
enum ProfileDecoding {
    // A UTF-8 or UTF-16 byte-order mark: read as the Windows reader reads
    // a marked file (the mark is no part of the first line).
    decodeMarked,
    // No mark, and well-formed UTF-8 throughout (plain ASCII too): what
    // present-day editors write. Windows only.
    decodeUtf8,
    // No mark otherwise: text in the system's ANSI code page (Windows);
    // POSIX: the locale's own bytes, taken as they are.
    decodeLegacy,
};
ProfileDecoding ChooseProfileDecoding(const char* text, size_t length, OsKind kind);

// Well-formed UTF-8: no overlong form, surrogate, value past U+10FFFF or
// sequence cut off. NUL bytes are well-formed.
bool IsValidUtf8(const char* text, size_t length);
