// Argument files ("@file") and the JDK_JAVA_OPTIONS environment variable,
// read as a present-day launcher reads them, before any option is parsed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

const char kEnvironmentName[] = "JDK_JAVA_OPTIONS";

// The vector with everything expanded, whose texts the option list may
// point to: kept until the process ends. Written once by the launcher's
// thread.
char** expandedVector;

// Options that name what to run or end the run: not allowed in the
// environment variable, whose content every run of that user picks up.
const char* const kRefusedInEnvironment[] = {
    "-jar", "-m", "--module", "-h", "-help", "-?", "--help", "-X", "--help-extra",
    "-version", "--version", "-fullversion", "--dry-run",
};

bool IsFileBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// One argument being built, byte by byte.
struct Argument {
    char* text;
    size_t length;
    size_t capacity;
};

void AppendByte(Argument* argument, char c)
{
    if (argument->length + 2 > argument->capacity) {
        size_t capacity = argument->capacity == 0 ? 64 : argument->capacity * 2;
        char* grown = static_cast<char*>(AllocOrDie(capacity));
        if (argument->text != nullptr) memcpy(grown, argument->text, argument->length);
        free(argument->text);
        argument->text = grown;
        argument->capacity = capacity;
    }
    argument->text[argument->length++] = c;
    argument->text[argument->length] = '\0';
}

// The argument's text, which lives until the process ends; "" when empty.
char* FinishArgument(Argument* argument)
{
    if (argument->text == nullptr) AppendByte(argument, '\0');
    char* text = argument->text;
    *argument = Argument{nullptr, 0, 0};
    return text;
}

char EscapedByte(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'f': return '\f';
    default: return c;
    }
}

// After a backslash that ends a line inside quotes: the next line joins,
// without its leading blanks unless a backslash stands in its first column.
size_t SkipContinuation(const char* text, size_t length, size_t at)
{
    if (text[at] == '\r' && at + 1 < length && text[at + 1] == '\n') at++;
    at++;
    if (at < length && text[at] == '\\') return at + 1;
    while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\f')) at++;
    return at;
}

enum TokenEnd { endBlank, endComment, endText, endDropped };

// Reads one argument from at; where it ended. A comment drops the argument
// it stands in; a quote open at a line end closes there.
TokenEnd ReadToken(const char* text, size_t length, size_t* at, Argument* argument)
{
    char quote = 0;
    while (*at < length) {
        char c = text[*at];
        if (quote == 0) {
            if (IsFileBlank(c)) return endBlank;
            if (c == '#') return endComment;
            if (c == '"' || c == '\'') quote = c;
            else AppendByte(argument, c);
            (*at)++;
            continue;
        }
        if (c == quote) {
            quote = 0;
            (*at)++;
        } else if (IsLineEnd(c)) {
            return endBlank;
        } else if (c == '\\') {
            if (*at + 1 >= length) return endDropped;
            char next = text[*at + 1];
            if (IsLineEnd(next)) {
                *at = SkipContinuation(text, length, *at + 1);
            } else {
                AppendByte(argument, EscapedByte(next));
                *at += 2;
            }
        } else {
            AppendByte(argument, c);
            (*at)++;
        }
    }
    return endText;
}

bool IsRefusedInEnvironment(const char* argument)
{
    for (const char* refused : kRefusedInEnvironment) {
        if (strcmp(argument, refused) == 0) return true;
    }
    return strncmp(argument, "--module=", 9) == 0;
}

// What the walk over the options knows: whether an option waits for its
// value, whether the options have ended, whether "@file" still expands.
struct OptionWalk {
    bool expectValue;
    bool endAfterValue;
    bool ended;
    bool expanding;
};

// Moves the walk past one argument.
void StepWalk(OptionWalk* walk, const char* argument)
{
    if (walk->ended) return;
    if (walk->expectValue) {
        walk->expectValue = false;
        walk->ended = walk->endAfterValue;
        return;
    }
    if (argument[0] != '-') {
        walk->ended = true;
        return;
    }
    if (strcmp(argument, "--disable-@files") == 0) walk->expanding = false;
    if (OptionEndsOptions(argument) && !OptionTakesValue(argument)) walk->ended = true;
    walk->expectValue = OptionTakesValue(argument);
    walk->endAfterValue = OptionEndsOptions(argument);
}

// A file's whole text; null after the message when it cannot be read.
char* ReadArgumentFile(const char* path, size_t* length)
{
    FILE* file = fopen(path, "rb");
    char* text = nullptr;
    size_t capacity = 0;
    *length = 0;
    if (file != nullptr) {
        for (;;) {
            if (*length == capacity) {
                capacity = capacity == 0 ? 4096 : capacity * 2;
                char* grown = static_cast<char*>(AllocOrDie(capacity));
                if (text != nullptr) memcpy(grown, text, *length);
                free(text);
                text = grown;
            }
            size_t read = fread(text + *length, 1, capacity - *length, file);
            if (read == 0) break;
            *length += read;
        }
        bool failed = ferror(file) != 0;
        fclose(file);
        if (!failed) return text;
    }
    free(text);
    fprintf(stderr, "Error: could not open `%s'\n", path);
    return nullptr;
}

// Appends the argument, or what its "@file" holds; "@@" stands for a
// literal '@'. False when the file cannot be read.
bool AppendExpanded(ArgumentList* list, OptionWalk* walk, char* argument)
{
    if (walk->ended || !walk->expanding || argument[0] != '@') {
        AppendArgument(list, argument);
        StepWalk(walk, argument);
        return true;
    }
    if (argument[1] == '@') {
        AppendArgument(list, argument + 1);
        StepWalk(walk, argument + 1);
        return true;
    }
    size_t length = 0;
    char* text = ReadArgumentFile(argument + 1, &length);
    if (text == nullptr) return false;
    ArgumentList found = {nullptr, 0, 0};
    SplitArgumentFile(text, length, &found);
    free(text);
    // A file's own "@" arguments are taken as written.
    for (int i = 0; i < found.count; i++) {
        AppendArgument(list, found.entries[i]);
        StepWalk(walk, found.entries[i]);
    }
    free(found.entries);
    return true;
}

// The environment's arguments may only be options and their values.
bool CheckEnvironmentArguments(const ArgumentList& list)
{
    bool expectValue = false;
    for (int i = 0; i < list.count; i++) {
        const char* argument = list.entries[i];
        if (expectValue) {
            expectValue = false;
            continue;
        }
        if (argument[0] != '-') {
            fprintf(stderr, "Error: Cannot specify main class in environment variable %s\n",
                    kEnvironmentName);
            return false;
        }
        if (IsRefusedInEnvironment(argument)) {
            fprintf(stderr, "Error: Option %s is not allowed in environment variable %s\n",
                    argument, kEnvironmentName);
            return false;
        }
        expectValue = OptionTakesValue(argument);
    }
    return true;
}

bool AppendEnvironmentOptions(ArgumentList* list, OptionWalk* walk)
{
    const char* value = getenv(kEnvironmentName);
    if (value == nullptr) return true;
    fprintf(stderr, "NOTE: Picked up %s: %s\n", kEnvironmentName, value);
    ArgumentList split = {nullptr, 0, 0};
    bool whole = SplitEnvironmentOptions(value, &split);
    if (!whole) fprintf(stderr, "Error: Unmatched quote in environment variable %s\n", kEnvironmentName);
    ArgumentList expanded = {nullptr, 0, 0};
    bool read = whole;
    for (int i = 0; read && i < split.count; i++) read = AppendExpanded(&expanded, walk, split.entries[i]);
    bool allowed = read && CheckEnvironmentArguments(expanded);
    for (int i = 0; allowed && i < expanded.count; i++) AppendArgument(list, expanded.entries[i]);
    free(split.entries);
    free(expanded.entries);
    return allowed;
}

}  // namespace

void AppendArgument(ArgumentList* list, char* argument)
{
    // One slot more than counted, for the null entry that ends a vector.
    if (list->count + 1 >= list->capacity) {
        int capacity = list->capacity == 0 ? 16 : list->capacity * 2;
        char** grown = static_cast<char**>(AllocOrDie(sizeof(char*) * capacity));
        if (list->entries != nullptr) memcpy(grown, list->entries, sizeof(char*) * list->count);
        free(list->entries);
        list->entries = grown;
        list->capacity = capacity;
    }
    list->entries[list->count++] = argument;
    list->entries[list->count] = nullptr;
}

void SplitArgumentFile(const char* text, size_t length, ArgumentList* list)
{
    size_t at = 0;
    for (;;) {
        while (at < length && IsFileBlank(text[at])) at++;
        if (at >= length) return;
        Argument argument = {nullptr, 0, 0};
        TokenEnd end = ReadToken(text, length, &at, &argument);
        if (end == endComment) {
            while (at < length && !IsLineEnd(text[at])) at++;
            free(argument.text);
            continue;
        }
        // An argument that the end of the file cuts off empty is none.
        if (end == endDropped || (end == endText && argument.length == 0)) {
            free(argument.text);
            return;
        }
        AppendArgument(list, FinishArgument(&argument));
    }
}

bool SplitEnvironmentOptions(const char* text, ArgumentList* list)
{
    size_t at = 0;
    size_t length = strlen(text);
    for (;;) {
        while (at < length && IsFileBlank(text[at])) at++;
        if (at >= length) return true;
        Argument argument = {nullptr, 0, 0};
        char quote = 0;
        for (; at < length && (quote != 0 || !IsFileBlank(text[at])); at++) {
            char c = text[at];
            if (quote == 0 && (c == '"' || c == '\'')) quote = c;
            else if (c == quote) quote = 0;
            else AppendByte(&argument, c);
        }
        if (quote != 0) {
            free(argument.text);
            return false;
        }
        AppendArgument(list, FinishArgument(&argument));
    }
}

bool ExpandArgumentFiles(int* argc, char*** argv)
{
    // Nothing to expand: the vector stays the caller's.
    bool anyFile = false;
    for (int i = 0; i < *argc && !anyFile; i++) anyFile = (*argv)[i][0] == '@';
    if (!anyFile && getenv(kEnvironmentName) == nullptr) return true;

    ArgumentList list = {nullptr, 0, 0};
    OptionWalk walk = {false, false, false, true};
    if (!AppendEnvironmentOptions(&list, &walk)) return false;
    // The environment names no class: the command line's walk starts anew,
    // with "@file" still expanding unless the environment turned it off.
    walk = OptionWalk{false, false, false, walk.expanding};
    for (int i = 0; i < *argc; i++) {
        if (!AppendExpanded(&list, &walk, (*argv)[i])) {
            free(list.entries);
            return false;
        }
    }
    if (list.entries == nullptr) {
        list.entries = static_cast<char**>(AllocOrDie(sizeof(char*)));
        list.entries[0] = nullptr;
    }
    expandedVector = list.entries;
    *argc = list.count;
    *argv = list.entries;
    return true;
}
