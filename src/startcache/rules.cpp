// The start cache's pure rules: versions, options, paths and the checksum.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "startcache/rules.h"

namespace {

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The -XX flags by which the runtime shares class data, with or without
// their + or - in front.
const char* const kClassDataFlags[] = {
    "Shared", "AOT", "ArchiveClassesAtExit", "AutoCreateSharedArchive",
    "DumpLoadedClassList", "RecordDynamicDumpInfo", "UseSharedSpaces",
};

// The record's first line; a record of another form is not this one's.
const char kRecordTitle[] = "tether start cache 2\n";

// System properties that change which classes are loaded, and how.
const char* const kKeyProperties[] = {"-Djdk.module.", "-Djava.system.class.loader="};

// A release file's value of this name, without its quotes; null when absent.
const char* FindReleaseValue(const char* text, const char* name, size_t* length)
{
    size_t nameLength = strlen(name);
    // The '=' must follow the name directly, so a search for JAVA_VERSION passes over a line such
    // as JAVA_VERSION_DATE=. The first line that matches wins.
    for (const char* line = text; *line != '\0';) {
        const char* end = strchr(line, '\n');
        if (end == nullptr) end = line + strlen(line);
        if (strncmp(line, name, nameLength) == 0 && line[nameLength] == '=') {
            const char* value = line + nameLength + 1;
            const char* valueEnd = end;
            // The carriage return goes first, since the closing quote is looked for in the last
            // place. The length test keeps a lone quote from being counted as both the opening and
            // the closing one.
            if (valueEnd > value && valueEnd[-1] == '\r') valueEnd--;
            if (valueEnd - value >= 2 && *value == '"' && valueEnd[-1] == '"') {
                value++;
                valueEnd--;
            }
            *length = static_cast<size_t>(valueEnd - value);
            return value;
        }
        line = *end == '\0' ? end : end + 1;
    }
    return nullptr;
}

// One step of the checksum. For a given state, different words give different results, as the
// multiplier is odd and each operation can be undone modulo 2^64. The shift brings high bits down,
// which the multiplication alone only carries upwards.
uint64_t Mix(uint64_t state, uint64_t word)
{
    state ^= word;
    state *= 0x100000001b3ull;
    return state ^ (state >> 29);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%20" and the like decoded; false when the text does not fit.
bool DecodeUrl(const char* text, char* out, size_t size)
{
    size_t length = 0;
    for (const char* at = text; *at != '\0'; at++) {
        char c = *at;
        // HexValue gives -1 for the terminator, so a '%' near the end never leads to a read past
        // it. A '%' without two hexadecimal digits is copied as it stands; "%20" becomes 2 * 16 +
        // 0 = 32, a space.
        if (c == '%' && HexValue(at[1]) >= 0 && HexValue(at[2]) >= 0) {
            c = static_cast<char>(HexValue(at[1]) * 16 + HexValue(at[2]));
            at += 2;
        }
        // One byte stays reserved for the terminator: a buffer of 1024 takes at most 1023
        // characters.
        if (length + 1 >= size) return false;
        out[length++] = c;
    }
    out[length] = '\0';
    return true;
}

// A scheme of two or more characters before a colon (one letter is a drive).
bool HasScheme(const char* text)
{
    if (!isalpha(static_cast<unsigned char>(text[0]))) return false;
    size_t length = strspn(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
    return length >= 2 && text[length] == ':';
}

}  // namespace

bool ManifestEntryPath(const char* jarPath, const char* entry, OsKind kind, char* path,
                       size_t size)
{
    char decoded[1024];
    if (!DecodeUrl(entry, decoded, sizeof decoded)) return false;
    const char* rest = decoded;
    if (strncmp(rest, "file:", 5) == 0) {
        rest += 5;
        if (strncmp(rest, "//", 2) == 0) {
            // Only a local file: an empty authority.
            if (rest[2] != '/') return false;
            rest += 2;
        }
        if (rest[0] != '/') return false;
    } else if (HasScheme(rest)) {
        return false;
    }
    int length;
    if (rest[0] == '/') {
        // "/C:/lib/a.jar" is a drive path on Windows.
        if (kind == osWindows && isalpha(static_cast<unsigned char>(rest[1])) && rest[2] == ':') rest++;
        length = snprintf(path, size, "%s", rest);
    } else {
        const char* slash = strrchr(jarPath, '/');
        const char* backslash = kind == osWindows ? strrchr(jarPath, '\\') : nullptr;
        const char* last = backslash != nullptr && (slash == nullptr || backslash > slash) ? backslash : slash;
        // The count includes the separator, so the entry can be joined on directly:
        // "/app/main.jar" gives 5, and "lib/a.jar" becomes "/app/lib/a.jar". A jar path without a
        // separator gives 0, and the entry stands alone.
        int directory = last != nullptr ? static_cast<int>(last - jarPath) + 1 : 0;
        length = snprintf(path, size, "%.*s%s", directory, jarPath, rest);
    }
    // snprintf returns the length the whole path needs, so a path that was cut short is refused
    // here.
    if (length < 0 || static_cast<size_t>(length) >= size) return false;
    if (kind == osWindows) {
        for (char* at = path; *at != '\0'; at++) {
            if (*at == '/') *at = '\\';
        }
    }
    return true;
}

// The number before the first dot, or the second one when the first is 1: "17.0.9" gives 17 and
// "1.8.0" gives 8. Text that doesn't start with a digit gives 0, for which MechanismForRelease
// chooses cacheNone.
int JavaFeatureRelease(const char* version)
{
    if (!isdigit(static_cast<unsigned char>(version[0]))) return 0;
    // Both loops stop once the number reaches 10000, so it can't pass 99999 and never overflows an
    // int.
    int first = 0;
    const char* at = version;
    while (isdigit(static_cast<unsigned char>(*at)) && first < 10000) first = first * 10 + (*at++ - '0');
    if (first != 1 || *at != '.') return first;
    // The old scheme: 1.8.0 is release 8.
    int second = 0;
    at++;
    while (isdigit(static_cast<unsigned char>(*at)) && second < 10000) second = second * 10 + (*at++ - '0');
    return second;
}

StartCacheMechanism MechanismForRelease(int release)
{
    if (release >= 24) return cacheAotCache;
    if (release >= 13) return cacheDynamicArchive;
    return cacheNone;
}

bool ReleaseFileVersion(const char* text, char* buffer, size_t size)
{
    size_t length = 0;
    const char* value = FindReleaseValue(text, "JAVA_RUNTIME_VERSION", &length);
    if (value == nullptr || length == 0) value = FindReleaseValue(text, "JAVA_VERSION", &length);
    // A value too long for the buffer is refused rather than cut, and the buffer is then left
    // untouched.
    if (value == nullptr || length == 0 || length >= size) return false;
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    return true;
}

bool IsClassDataOption(const char* option)
{
    if (StartsWith(option, "-Xshare")) return true;
    if (!StartsWith(option, "-XX:")) return false;
    const char* name = option + 4;
    // The sign is skipped so that one table serves switches and valued flags. The names are
    // prefixes: "Shared" also covers "-XX:SharedArchiveFile=".
    if (*name == '+' || *name == '-') name++;
    for (const char* flag : kClassDataFlags) {
        if (StartsWith(name, flag)) return true;
    }
    return false;
}

bool IsKeyOption(const char* option)
{
    if (option[0] != '-') return false;
    if (StartsWith(option, "-Xlog") || StartsWith(option, "-verbose")) return false;
    // Past the logging options, whatever isn't a -D property counts, so an unfamiliar option
    // changes the key rather than being ignored.
    if (!StartsWith(option, "-D")) return true;
    for (const char* property : kKeyProperties) {
        if (StartsWith(option, property)) return true;
    }
    return false;
}

char ClassPathSeparator(OsKind kind)
{
    return kind == osWindows ? ';' : ':';
}

// Takes whole 8-byte words, then the remaining bytes one by one: 20 bytes make two words and four
// single steps. Data passed in pieces gives the same result as in one call only if each piece but
// the last is a multiple of 8 long, which is why FileChecksum fills its pieces.
uint64_t ChecksumBytes(uint64_t state, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t words = size / 8;
    for (size_t i = 0; i < words; i++) {
        uint64_t word;
        // Copied because the data need not be aligned for a 64-bit read.
        memcpy(&word, bytes + i * 8, 8);
        state = Mix(state, word);
    }
    for (size_t i = words * 8; i < size; i++) state = Mix(state, bytes[i]);
    return state;
}

// The text continues the sentence that TrustedPath prints after the path, so it has to start with
// a verb. Null means no objection.
const char* DistrustReason(const OsFileStatus& status)
{
    if (!status.ownerTrusted) return "belongs to another user";
    if (status.othersMayWrite) return "may be written by others than its owner";
    return nullptr;
}

uint64_t RoomToRecord(StartCacheMechanism mechanism, uint64_t jarBytes)
{
    // Measured: 8-16 MB archives from 2-16 MB of jars with Java 17, 20-32 MB
    // configurations with Java 25, whose own classes take some 10 MB.
    const uint64_t floor = mechanism == cacheAotCache ? 64ull << 20 : 32ull << 20;
    // For 10 MB of jars this asks for 64 + 40 = 104 MB with cacheAotCache, and 32 + 40 = 72 MB
    // otherwise.
    return floor + 4 * jarBytes;
}

uint64_t RoomToCreate(uint64_t configurationBytes)
{
    // A configuration of 30 MB asks for 2 * 30 + 16 = 76 MB.
    return 2 * configurationBytes + (16ull << 20);
}

void FormatRecordHeader(const OsFileStatus& status, uint64_t checksum,
                        char (&header)[kRecordHeaderSize])
{
    // ParseRecordHeader reads these lines back with the same labels in the same order, so the two
    // formats must change together.
    snprintf(header, sizeof header, "%ssize %llu\nmodified %lld\nfile %llu %llu\nchecksum %016llx\n",
             kRecordTitle, static_cast<unsigned long long>(status.size),
             static_cast<long long>(status.modified),
             static_cast<unsigned long long>(status.volume),
             static_cast<unsigned long long>(status.fileIndex),
             static_cast<unsigned long long>(checksum));
}

bool ParseRecordHeader(const char* text, CacheRecord* record)
{
    size_t title = strlen(kRecordTitle);
    if (strncmp(text, kRecordTitle, title) != 0) return false;
    unsigned long long size = 0;
    long long modified = 0;
    unsigned long long volume = 0;
    unsigned long long fileIndex = 0;
    unsigned long long checksum = 0;
    // sscanf doesn't count %n in its result, so this is tested separately. Added to the title's
    // length, it tells MatchingRecord where the header ends and the key's text begins.
    int consumed = 0;
    if (sscanf(text + title, "size %llu\nmodified %lld\nfile %llu %llu\nchecksum %16llx\n%n", &size,
               &modified, &volume, &fileIndex, &checksum, &consumed) != 5 ||
        consumed == 0) {
        return false;
    }
    *record = CacheRecord{size, modified, volume, fileIndex, checksum, title + consumed};
    return true;
}
