#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "os/posix/profile_reader.h"
#include "os/os.h"

namespace {

// The whole file, or nothing when it cannot be read: a missing file reads
// as an empty one, as the Windows reader treats it.
struct FileText {
    char* bytes;
    size_t length;
};

FileText ReadWholeFile(const char* path)
{
    FileText text = {nullptr, 0};
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return text;
    size_t capacity = 0;
    for (;;) {
        if (text.length == capacity) {
            capacity = capacity == 0 ? 4096 : capacity * 2;
            char* grown = static_cast<char*>(realloc(text.bytes, capacity));
            if (grown == nullptr) break;
            text.bytes = grown;
        }
        size_t read = fread(text.bytes + text.length, 1, capacity - text.length, file);
        if (read == 0) break;
        text.length += read;
    }
    fclose(file);
    return text;
}

}  // namespace

uint32_t OsReadProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* path)
{
    FileText text = ReadWholeFile(path);
    uint32_t copied =
        ProfileReadString(text.bytes, text.length, section, key, defaultText, buffer, size);
    free(text.bytes);
    return copied;
}

uint32_t OsReadProfileInt(const char* section, const char* key, uint32_t defaultValue,
                          const char* path)
{
    FileText text = ReadWholeFile(path);
    uint32_t value = ProfileReadInt(text.bytes, text.length, section, key, defaultValue);
    free(text.bytes);
    return value;
}
