/*
 * Allocation that ends the process when it fails, and a growing text built on it. Both ways of
 * appending make room through Reserve before they write, so any append may move the text: a
 * pointer kept into it goes stale, while an offset stays good.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/base.h"

namespace {

// Room for length more bytes and the NUL after them.
void Reserve(GrowingText* text, size_t length)
{
    if (text->length + length + 1 <= text->capacity) return;
    // Doubling keeps repeated appends cheap: 250 bytes held in 256 and 10 more need 261, so the
    // block becomes 512.
    size_t capacity = text->capacity == 0 ? 256 : text->capacity;
    while (text->length + length + 1 > capacity) capacity *= 2;
    char* grown = static_cast<char*>(AllocOrDie(capacity));
    if (text->text != nullptr) memcpy(grown, text->text, text->length);
    free(text->text);
    text->text = grown;
    text->capacity = capacity;
}

}  // namespace

void* AllocOrDie(size_t size)
{
    // A request for nothing may give null and still have succeeded.
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        perror("malloc");
        exit(1);
    }
    return block;
}

void AppendText(GrowingText* text, const char* part, size_t length)
{
    Reserve(text, length);
    memcpy(text->text + text->length, part, length);
    text->length += length;
    text->text[text->length] = '\0';
}

void AppendFormat(GrowingText* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatList(text, format, args);
    va_end(args);
}

void AppendFormatList(GrowingText* text, const char* format, va_list args)
{
    // Measuring uses up args, so the writing pass needs a copy of its own.
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    // On a format error nothing is appended, and a new text stays null.
    if (length >= 0) {
        Reserve(text, static_cast<size_t>(length));
        vsnprintf(text->text + text->length, text->capacity - text->length, format, again);
        text->length += static_cast<size_t>(length);
    }
    va_end(again);
}
