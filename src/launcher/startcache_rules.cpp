// The start cache's pure rules: versions, options, paths and the checksum.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "launcher/startcache.h"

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

// System properties that change which classes are loaded, and how.
const char* const kKeyProperties[] = {"-Djdk.module.", "-Djava.system.class.loader="};

// A release file's value of this name, without its quotes; null when absent.
const char* FindReleaseValue(const char* text, const char* name, size_t* length)
{
    size_t nameLength = strlen(name);
    for (const char* line = text; *line != '\0';) {
        const char* end = strchr(line, '\n');
        if (end == nullptr) end = line + strlen(line);
        // The equals sign must follow at once, so JAVA_VERSION does not match a line for
        // JAVA_VERSION_DATE.
        if (strncmp(line, name, nameLength) == 0 && line[nameLength] == '=') {
            const char* value = line + nameLength + 1;
            const char* valueEnd = end;
            if (valueEnd > value && valueEnd[-1] == '\r') valueEnd--;
            // At least two characters, or a lone quotation mark would count as both the opening
            // and the closing one.
            if (valueEnd - value >= 2 && *value == '"' && valueEnd[-1] == '"') {
                value++;
                valueEnd--;
            }
            *length = static_cast<size_t>(valueEnd - value);
            // Points into text and is not terminated there; only length tells where the value
            // ends.
            return value;
        }
        line = *end == '\0' ? end : end + 1;
    }
    return nullptr;
}

uint64_t Mix(uint64_t state, uint64_t word)
{
    // The multiplication carries differences only towards the high bits; the shift below brings
    // them back down for the next word.
    state ^= word;
    state *= 0x100000001b3ull;
    return state ^ (state >> 29);
}

}  // namespace

// Gives 17 for "17.0.2", 8 for "1.8.0" and 0 for text that does not begin with a digit. Both loops
// stop once the number reaches 10000, so a long run of digits cannot overflow the int.
int JavaFeatureRelease(const char* version)
{
    if (!isdigit(static_cast<unsigned char>(version[0]))) return 0;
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
    // Tested from the newest release down; a release of 0, from an unreadable version, falls
    // through to cacheNone.
    if (release >= 24) return cacheAotCache;
    if (release >= 13) return cacheDynamicArchive;
    return cacheNone;
}

bool ReleaseFileVersion(const char* text, char* buffer, size_t size)
{
    size_t length = 0;
    const char* value = FindReleaseValue(text, "JAVA_RUNTIME_VERSION", &length);
    // An empty value counts as absent here too. A value that does not fit is refused below rather
    // than cut short, with the buffer left untouched.
    if (value == nullptr || length == 0) value = FindReleaseValue(text, "JAVA_VERSION", &length);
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
    if (*name == '+' || *name == '-') name++;
    for (const char* flag : kClassDataFlags) {
        // A prefix is enough, so "Shared" also covers -XX:SharedArchiveFile=x.
        if (StartsWith(name, flag)) return true;
    }
    return false;
}

bool IsKeyOption(const char* option)
{
    if (option[0] != '-') return false;
    if (StartsWith(option, "-Xlog") || StartsWith(option, "-verbose")) return false;
    // Any other dash option counts, such as -Xmx1g, but a -D property only when listed: -Dfoo=1
    // does not.
    if (!StartsWith(option, "-D")) return true;
    for (const char* property : kKeyProperties) {
        if (StartsWith(option, property)) return true;
    }
    return false;
}

bool IsAbsolutePath(const char* path, OsKind kind)
{
    if (kind == osPosix) return path[0] == '/';
    if (path[0] == '\\' || path[0] == '/') return true;
    // C:\jre is absolute, C:jre is not. The tests run left to right, so a short path is never read
    // past its end.
    return isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

char ClassPathSeparator(OsKind kind)
{
    return kind == osWindows ? ';' : ':';
}

// Calls can be chained through state, but the result matches a single call only if every piece
// before the last is a multiple of 8 bytes: 20 bytes are mixed as two words and four single bytes.
uint64_t ChecksumBytes(uint64_t state, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t words = size / 8;
    for (size_t i = 0; i < words; i++) {
        uint64_t word;
        // Copied because data need not be aligned for a 64-bit read; the word takes the machine's
        // own byte order.
        memcpy(&word, bytes + i * 8, 8);
        state = Mix(state, word);
    }
    for (size_t i = words * 8; i < size; i++) state = Mix(state, bytes[i]);
    return state;
}
