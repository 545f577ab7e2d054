#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/profile_file.h"
#include "config/profile_reader.h"
#include "os/os.h"

namespace {

// The character set of the user's locale, which the runtime takes as its
// platform encoding too.
const char* LocaleCharset()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
    static char charset[64];
    snprintf(charset, sizeof charset, "%s", nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return charset;
}

// UTF-16 units as the locale's text into buffer, cut to size - 1 bytes;
// a character the locale cannot write becomes '?'. The bytes written, or
// size - 1 when they were cut, even where the last whole character ended
// a byte or two short of that: the caller reads a cut answer again.
uint32_t UnitsToLocale(const uint16_t* units, size_t count, char* buffer, uint32_t size)
{
    iconv_t converter = iconv_open(LocaleCharset(), "UTF-16LE");
    size_t written = 0;
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        for (; written < count && written + 1 < size; written++) {
            buffer[written] = units[written] < 0x80 ? static_cast<char>(units[written]) : '?';
        }
        buffer[written] = '\0';
        return static_cast<uint32_t>(written);
    }
    // The units as little-endian bytes, the form iconv is told.
    char* input = static_cast<char*>(malloc(count * 2 + 1));
    if (input == nullptr) {
        iconv_close(converter);
        buffer[0] = '\0';
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        input[2 * i] = static_cast<char>(units[i] & 0xff);
        input[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    char* in = input;
    size_t inLeft = count * 2;
    char* out = buffer;
    size_t outLeft = size - 1;
    bool cut = false;
    while (inLeft > 0) {
        if (outLeft == 0) {
            cut = true;
            break;
        }
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        // A unit stopped at with the buffer full is cut off too.
        if (errno == E2BIG || outLeft == 0) {
            cut = true;
            break;
        }
        // Not writable in the locale, or half a surrogate pair: one unit.
        *out++ = '?';
        outLeft--;
        in += 2;
        inLeft -= 2;
    }
    free(input);
    iconv_close(converter);
    written = static_cast<size_t>(out - buffer);
    buffer[written] = '\0';
    return cut ? size - 1 : static_cast<uint32_t>(written);
}

// The locale's text as UTF-16 units ended by a zero, to free: never more
// units than bytes. A byte the locale cannot read stands for itself.
char16_t* UnitsFromLocale(const char* text)
{
    size_t length = strlen(text);
    char16_t* units = static_cast<char16_t*>(malloc(sizeof(char16_t) * (length + 1)));
    unsigned char* bytes = static_cast<unsigned char*>(malloc(2 * length + 2));
    if (units == nullptr || bytes == nullptr) {
        free(units);
        free(bytes);
        return nullptr;
    }
    iconv_t converter = iconv_open("UTF-16LE", LocaleCharset());
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* out = reinterpret_cast<char*>(bytes);
    size_t outLeft = 2 * length;
    while (inLeft > 0 && outLeft >= 2) {
        if (converter != reinterpret_cast<iconv_t>(-1) &&
            iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
            break;
        }
        *out++ = *in++;
        *out++ = 0;
        inLeft--;
        outLeft -= 2;
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    size_t count = static_cast<size_t>(out - reinterpret_cast<char*>(bytes)) / 2;
    for (size_t i = 0; i < count; i++) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    units[count] = 0;
    free(bytes);
    return units;
}

}  // namespace

bool OsLoadProfile(const char* path)
{
    const ProfileFile& file = CachedProfileFile(path);
    errno = static_cast<int>(file.error);
    return file.whole;
}

uint32_t OsReadProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* path)
{
    const ProfileFile& text = CachedProfileFile(path);
    return ProfileReadString(text.bytes, text.length, section, key, defaultText, buffer, size);
}

uint32_t OsReadProfileText(const char* section, const char* key, const char* defaultText,
                           char* buffer, uint32_t size, const char* path)
{
    const ProfileFile& text = CachedProfileFile(path);
    // An ANSI file's bytes are the user's, in the locale's encoding already.
    if (buffer == nullptr || size == 0 || !ProfileTextIsUnicode(text.bytes, text.length)) {
        return ProfileReadString(text.bytes, text.length, section, key, defaultText, buffer, size);
    }
    // The key in the locale's encoding, as the values are handed on.
    char16_t* keyUnits = key != nullptr ? UnitsFromLocale(key) : nullptr;
    uint16_t* units = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * size));
    if (units == nullptr || (key != nullptr && keyUnits == nullptr)) {
        free(units);
        free(keyUnits);
        buffer[0] = '\0';
        return 0;
    }
    uint32_t count =
        ProfileReadUnits(text.bytes, text.length, section, keyUnits, defaultText, units, size);
    uint32_t written = UnitsToLocale(units, count, buffer, size);
    free(units);
    free(keyUnits);
    return count + 2 < size ? written : size - 1;
}

uint32_t OsReadProfileInt(const char* section, const char* key, uint32_t defaultValue,
                          const char* path)
{
    const ProfileFile& text = CachedProfileFile(path);
    return ProfileReadInt(text.bytes, text.length, section, key, defaultValue);
}
