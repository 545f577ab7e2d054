// Reads a table of profile lookups and prints one result line per case,
// through the OS seam only, so that the same source shows what the Windows
// reader and ours answer for the very same files.
//
//   profile_probe [--system] <cases file> <data directory>
//
// --system (Windows only) asks the system's own reader instead of ours,
// which is how expected.txt is recorded.
//
// A case line is
//   S <file> <section> <key> <default> <size>   a text reading
//   I <file> <section> <key> <default>          an integer reading
// where a name or text is a bare word, a "quoted text" with C escapes
// (\t \r \n \\ \" \xHH), or null. '#' starts a comment line. Each result
// line repeats the case and adds what came back: the return value, the
// buffer up to its last byte that is no longer the fill byte, and how many
// fill bytes are left behind it (the buffer has a few guard bytes more).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "os/os.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

typedef uint32_t (*ReadString)(const char*, const char*, const char*, char*, uint32_t,
                               const char*);
typedef uint32_t (*ReadInt)(const char*, const char*, uint32_t, const char*);
ReadString readString = OsReadProfileString;
ReadInt readInt = OsReadProfileInt;

#ifdef _WIN32
uint32_t SystemReadString(const char* section, const char* key, const char* defaultText,
                          char* buffer, uint32_t size, const char* path)
{
    return GetPrivateProfileStringA(section, key, defaultText, buffer, size, path);
}

uint32_t SystemReadInt(const char* section, const char* key, uint32_t defaultValue,
                       const char* path)
{
    return GetPrivateProfileIntA(section, key, static_cast<INT>(defaultValue), path);
}
#endif

const char kFill = '#';
const uint32_t kGuardBytes = 4;

struct Token {
    bool isNull;
    std::string text;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One token from *cursor on; false at the end of the line or on a bad one.
bool NextToken(const char** cursor, Token* token)
{
    const char* p = *cursor;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0') return false;
    token->isNull = false;
    token->text.clear();
    if (*p != '"') {
        while (*p != '\0' && *p != ' ' && *p != '\t') token->text += *p++;
        if (token->text == "null") token->isNull = true;
        *cursor = p;
        return true;
    }
    p++;
    while (*p != '"') {
        if (*p == '\0') return false;
        if (*p != '\\') {
            token->text += *p++;
            continue;
        }
        p++;
        switch (*p) {
        case 't': token->text += '\t'; break;
        case 'r': token->text += '\r'; break;
        case 'n': token->text += '\n'; break;
        case '\\': token->text += '\\'; break;
        case '"': token->text += '"'; break;
        case 'x': {
            int high = HexDigit(p[1]);
            int low = high < 0 ? -1 : HexDigit(p[2]);
            if (low < 0) return false;
            token->text += static_cast<char>(high * 16 + low);
            p += 2;
            break;
        }
        default: return false;
        }
        p++;
    }
    *cursor = p + 1;
    return true;
}

const char* Text(const Token& token)
{
    return token.isNull ? nullptr : token.text.c_str();
}

void PrintEscaped(const char* bytes, size_t length)
{
    putchar('"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\0': fputs("\\0", stdout); break;
        case '\t': fputs("\\t", stdout); break;
        case '\r': fputs("\\r", stdout); break;
        case '\n': fputs("\\n", stdout); break;
        case '\\': fputs("\\\\", stdout); break;
        case '"': fputs("\\\"", stdout); break;
        default:
            if (c < 0x20 || c >= 0x7f) printf("\\x%02x", c);
            else putchar(c);
        }
    }
    putchar('"');
}

void RunString(const std::string& path, const Token* names, const Token& defaultText,
               uint32_t size)
{
    std::vector<char> buffer(size + kGuardBytes, kFill);
    uint32_t result = readString(Text(names[0]), Text(names[1]), Text(defaultText),
                                          buffer.data(), size, path.c_str());
    size_t used = buffer.size();
    while (used > 0 && buffer[used - 1] == kFill) used--;
    printf("ret=%lu buf=", static_cast<unsigned long>(result));
    PrintEscaped(buffer.data(), used);
    printf(" +%lu%c\n", static_cast<unsigned long>(buffer.size() - used), kFill);
}

void RunInt(const std::string& path, const Token* names, uint32_t defaultValue)
{
    uint32_t value = readInt(Text(names[0]), Text(names[1]), defaultValue, path.c_str());
    printf("ret=%lu signed=%ld\n", static_cast<unsigned long>(value),
           static_cast<long>(static_cast<int32_t>(value)));
}

// Runs one case line; false when the line is not a case.
bool RunCase(const char* line, const std::string& directory)
{
    const char* cursor = line;
    Token kind, file, names[2], defaultText, size;
    if (!NextToken(&cursor, &kind) || !NextToken(&cursor, &file) ||
        !NextToken(&cursor, &names[0]) || !NextToken(&cursor, &names[1]) ||
        !NextToken(&cursor, &defaultText))
        return false;
    bool isString = kind.text == "S";
    if (!isString && kind.text != "I") return false;
    if (isString && !NextToken(&cursor, &size)) return false;
    Token extra;
    if (NextToken(&cursor, &extra)) return false;

    char separator = OsCurrentKind() == osWindows ? '\\' : '/';
    std::string path = directory + separator + file.text;
    printf("%s => ", line);
    if (isString) {
        RunString(path, names, defaultText,
                  static_cast<uint32_t>(strtoul(size.text.c_str(), nullptr, 10)));
    } else {
        RunInt(path, names, static_cast<uint32_t>(strtoll(defaultText.text.c_str(), nullptr, 10)));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    if (argc == 4 && strcmp(argv[1], "--system") == 0) {
        readString = SystemReadString;
        readInt = SystemReadInt;
        argc--;
        argv++;
    }
#endif
    if (argc != 3) {
        fprintf(stderr, "usage: profile_probe [--system] <cases file> <data directory>\n");
        return 2;
    }
    FILE* cases = fopen(argv[1], "rb");
    if (cases == nullptr) {
        perror(argv[1]);
        return 2;
    }
    std::string directory = argv[2];
    char line[1024];
    int bad = 0;
    while (fgets(line, sizeof line, cases) != nullptr) {
        size_t length = strcspn(line, "\r\n");
        line[length] = '\0';
        const char* start = line + strspn(line, " \t");
        if (*start == '\0' || *start == '#') continue;
        if (!RunCase(start, directory)) {
            fprintf(stderr, "bad case line: %s\n", line);
            bad++;
        }
    }
    fclose(cases);
    return bad == 0 ? 0 : 2;
}
