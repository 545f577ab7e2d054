#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/base.h"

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
    if (text->length + length + 1 > text->capacity) {
        size_t capacity = text->capacity == 0 ? 256 : text->capacity;
        while (text->length + length + 1 > capacity) capacity *= 2;
        char* grown = static_cast<char*>(AllocOrDie(capacity));
        if (text->text != nullptr) memcpy(grown, text->text, text->length);
        free(text->text);
        text->text = grown;
        text->capacity = capacity;
    }
    memcpy(text->text + text->length, part, length);
    text->length += length;
    text->text[text->length] = '\0';
}
