// The INI file, read by the shared reader rather than the system's: under
// the UTF-8 manifest the system's reader turns every non-ASCII byte of a
// code-page file into U+FFFD, and Windows versions read a marked UTF-8
// file in different ways.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "config/profile_file.h"
#include "config/profile_reader.h"
#include "os/os.h"
#include "os/win/wide.h"

namespace {

// The INI file in the system's code page, decoded once: the units and the
// file they came from. Written and read on the entry's thread, as the file.
struct DecodedFile {
    uint32_t serial;
    wchar_t* units;
    size_t unitCount;
};
DecodedFile decoded;

// The system's ANSI code page: under the manifest GetACP() says UTF-8, but
// a file without a mark that is no UTF-8 was written in this one.
UINT SystemCodePage()
{
    DWORD codePage = 0;
    if (GetLocaleInfoEx(LOCALE_NAME_SYSTEM_DEFAULT,
                        LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&codePage),
                        sizeof codePage / sizeof(WCHAR)) != 0 &&
        codePage != 0) {
        return codePage;
    }
    // Wine 8 refuses the call above (87); the registry holds the same.
    char text[16];
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Nls\\CodePage",
                     "ACP", RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS) {
        codePage = strtoul(text, nullptr, 10);
        if (codePage != 0) return codePage;
    }
    return GetACP();
}

// The file in the system's code page as units, decoded once.
bool DecodeLegacyFile(const ProfileFile& file)
{
    if (decoded.units != nullptr && decoded.serial == file.serial) return true;
    free(decoded.units);
    decoded = DecodedFile();
    if (file.length == 0) return true;
    UINT codePage = SystemCodePage();
    int count = MultiByteToWideChar(codePage, 0, file.bytes, static_cast<int>(file.length),
                                    nullptr, 0);
    if (count <= 0) return false;
    decoded.units = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * count));
    if (decoded.units == nullptr) return false;
    MultiByteToWideChar(codePage, 0, file.bytes, static_cast<int>(file.length), decoded.units,
                        count);
    decoded.unitCount = static_cast<size_t>(count);
    decoded.serial = file.serial;
    return true;
}

// Units in the process's code page into buffer: the bytes written, or,
// when they do not fit size - 1 bytes, as many whole characters as do and
// size - 1 all the same, so that the caller sees the answer was cut.
uint32_t UnitsToProcessText(const wchar_t* units, int count, char* buffer, uint32_t size)
{
    int room = static_cast<int>(size - 1);
    int needed = count == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, units, count, nullptr, 0,
                                                      nullptr, nullptr);
    if (needed <= room) {
        if (needed > 0) WideCharToMultiByte(CP_ACP, 0, units, count, buffer, room, nullptr, nullptr);
        buffer[needed < 0 ? 0 : needed] = '\0';
        return static_cast<uint32_t>(needed < 0 ? 0 : needed);
    }
    int written = 0;
    for (int at = 0; at < count;) {
        int take = IS_HIGH_SURROGATE(units[at]) && at + 1 < count ? 2 : 1;
        int bytes = WideCharToMultiByte(CP_ACP, 0, units + at, take, nullptr, 0, nullptr, nullptr);
        if (written + bytes > room) break;
        WideCharToMultiByte(CP_ACP, 0, units + at, take, buffer + written, bytes, nullptr, nullptr);
        written += bytes;
        at += take;
    }
    buffer[written] = '\0';
    return size - 1;
}

// A whole UTF-8 answer in the process's code page, in place; one that may
// be cut is left as it is, to be read again into a larger buffer.
uint32_t Utf8ToProcessText(char* buffer, uint32_t copied, uint32_t size)
{
    if (GetACP() == CP_UTF8 || copied == 0 || copied + 2 >= size) return copied;
    int count = MultiByteToWideChar(CP_UTF8, 0, buffer, static_cast<int>(copied), nullptr, 0);
    wchar_t* units = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (count + 1)));
    if (units == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    MultiByteToWideChar(CP_UTF8, 0, buffer, static_cast<int>(copied), units, count);
    // Nowhere longer than in UTF-8: the text fits where it was.
    uint32_t written = UnitsToProcessText(units, count, buffer, size);
    free(units);
    return written;
}

// A key in the process's code page as UTF-8, to free, for a file whose
// names are its UTF-8 bytes; null for no key, and for one in UTF-8 already.
char* KeyAsUtf8(const char* key)
{
    if (key == nullptr || GetACP() == CP_UTF8) return nullptr;
    wchar_t* units = WideFromText(key);
    if (units == nullptr) return nullptr;
    int size = WideCharToMultiByte(CP_UTF8, 0, units, -1, nullptr, 0, nullptr, nullptr);
    char* text = size > 0 ? static_cast<char*>(malloc(size)) : nullptr;
    if (text != nullptr) WideCharToMultiByte(CP_UTF8, 0, units, -1, text, size, nullptr, nullptr);
    free(units);
    return text;
}

}  // namespace

bool OsLoadProfile(const char* path)
{
    const ProfileFile& file = CachedProfileFile(path);
    SetLastError(file.error);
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
    if (buffer == nullptr || size == 0) return 0;
    ProfileDecoding decoding = ChooseProfileDecoding(text.bytes, text.length, osWindows);
    if (decoding == decodeUtf8) {
        // Well-formed UTF-8 reads as its bytes, names past ASCII asked for
        // and listed in UTF-8 too.
        char* utf8Key = KeyAsUtf8(key);
        uint32_t copied = ProfileReadString(text.bytes, text.length, section,
                                            utf8Key != nullptr ? utf8Key : key, defaultText,
                                            buffer, size);
        free(utf8Key);
        return Utf8ToProcessText(buffer, copied, size);
    }
    if (decoding == decodeLegacy && !DecodeLegacyFile(text)) {
        buffer[0] = '\0';
        return 0;
    }
    // The key in the process's code page, as the values are handed on.
    wchar_t* keyUnits = key != nullptr ? WideFromText(key) : nullptr;
    uint16_t* units = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * size));
    if (units == nullptr || (key != nullptr && keyUnits == nullptr)) {
        free(units);
        free(keyUnits);
        buffer[0] = '\0';
        return 0;
    }
    const char16_t* wanted = reinterpret_cast<const char16_t*>(keyUnits);
    uint32_t count =
        decoding == decodeMarked
            ? ProfileReadUnits(text.bytes, text.length, section, wanted, defaultText, units, size)
            : ProfileReadDecodedUnits(reinterpret_cast<const uint16_t*>(decoded.units),
                                      decoded.unitCount, section, wanted, defaultText, units, size);
    uint32_t written =
        UnitsToProcessText(reinterpret_cast<const wchar_t*>(units), static_cast<int>(count), buffer,
                           size);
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
