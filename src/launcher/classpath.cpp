// Class-path wildcards: an entry whose last part is "*" stands for the jar
// files of its directory, as a present-day launcher expands it.
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

// The names of one directory's jar files, as they are listed.
struct NameList {
    char** names;
    size_t count;
    size_t capacity;
};

bool IsJarName(const char* name)
{
    size_t length = strlen(name);
    if (length < 4) return false;
    const char* extension = name + length - 4;
    return strcmp(extension, ".jar") == 0 || strcmp(extension, ".JAR") == 0;
}

void CollectJarName(const char* name, void* context)
{
    if (!IsJarName(name)) return;
    NameList* list = static_cast<NameList*>(context);
    if (list->count == list->capacity) {
        size_t capacity = list->capacity == 0 ? 16 : list->capacity * 2;
        char** grown = static_cast<char**>(AllocOrDie(sizeof(char*) * capacity));
        if (list->names != nullptr) memcpy(grown, list->names, sizeof(char*) * list->count);
        free(list->names);
        list->names = grown;
        list->capacity = capacity;
    }
    size_t size = strlen(name) + 1;
    list->names[list->count] = static_cast<char*>(AllocOrDie(size));
    memcpy(list->names[list->count], name, size);
    list->count++;
}

int CompareNames(const void* left, const void* right)
{
    return strcmp(*static_cast<char* const*>(left), *static_cast<char* const*>(right));
}

void FreeNames(NameList* list)
{
    for (size_t i = 0; i < list->count; i++) free(list->names[i]);
    free(list->names);
}

// The length of the directory part of a wildcard entry ("lib/" of "lib/*",
// "" of "*"), or -1 when the entry is none.
long WildcardPrefix(const char* entry, size_t length, OsKind kind)
{
    if (length == 0 || entry[length - 1] != '*') return -1;
    if (length == 1) return 0;
    char before = entry[length - 2];
    if (before == '/' || (kind == osWindows && before == '\\')) return static_cast<long>(length - 1);
    return -1;
}

// Appends the jars that the wildcard entry stands for; false when it stands
// for none (no such directory, or no jar in it), and the entry then stays.
bool AppendJars(GrowingText* builder, const char* entry, size_t prefix, char separator)
{
    char* directory = static_cast<char*>(AllocOrDie(prefix + 2));
    memcpy(directory, prefix == 0 ? "." : entry, prefix == 0 ? 1 : prefix);
    directory[prefix == 0 ? 1 : prefix] = '\0';
    NameList list = {nullptr, 0, 0};
    bool listed = OsListDirectory(directory, CollectJarName, &list);
    free(directory);
    if (!listed || list.count == 0) {
        FreeNames(&list);
        return false;
    }
    qsort(list.names, list.count, sizeof(char*), CompareNames);
    for (size_t i = 0; i < list.count; i++) {
        if (i > 0) AppendText(builder, &separator, 1);
        AppendText(builder, entry, prefix);
        AppendText(builder, list.names[i], strlen(list.names[i]));
    }
    FreeNames(&list);
    return true;
}

}  // namespace

const char* ExpandClassPathWildcards(const char* value)
{
    OsKind kind = OsCurrentKind();
    char separator = kind == osWindows ? ';' : ':';
    if (strchr(value, '*') == nullptr) return value;
    GrowingText builder = {nullptr, 0, 0};
    AppendText(&builder, "", 0);
    const char* entry = value;
    bool expanded = false;
    for (;;) {
        const char* end = strchr(entry, separator);
        size_t length = end != nullptr ? static_cast<size_t>(end - entry) : strlen(entry);
        long prefix = WildcardPrefix(entry, length, kind);
        if (prefix >= 0 && AppendJars(&builder, entry, static_cast<size_t>(prefix), separator)) {
            expanded = true;
        } else {
            AppendText(&builder, entry, length);
        }
        if (end == nullptr) break;
        AppendText(&builder, &separator, 1);
        entry = end + 1;
    }
    if (!expanded) {
        free(builder.text);
        return value;
    }
    // Lives until the process ends, as every option text does.
    return builder.text;
}
