/*
 * Answers each lookup with the caller's default, the text copied and cut to fit.
 */
#include "config/profile.h"

#include <string.h>

// Placeholder until the reader lands: every key is absent.
uint32_t ProfileReadString(const char*, size_t, const char*, const char*, const char* defaultText,
                           char* buffer, uint32_t size)
{
    // At zero, size - 1 below would wrap around.
    if (size == 0) return 0;
    size_t length = strlen(defaultText);
    // Leaves a byte for the terminator: "hello" with size 4 becomes "hel", returning 3.
    if (length > size - 1) length = size - 1;
    memcpy(buffer, defaultText, length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

uint32_t ProfileReadInt(const char*, size_t, const char*, const char*, uint32_t defaultValue)
{
    return defaultValue;
}
