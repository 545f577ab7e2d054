/*
 * Judges a user name by its bytes alone, without asking the system whether such a user exists.
 */
#include <string.h>

#include "base/base.h"

bool IsLinuxUserName(const char* name)
{
    if (name[0] == '\0' || name[0] == '-' || strlen(name) > 31) return false;
    for (const char* c = name; *c != '\0'; c++) {
        // Explicit ranges, unlike isalpha, ignore the locale, so the UTF-8 bytes of an accented
        // letter are refused.
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '_' && *c != '-' && *c != '.') return false;
    }
    return true;
}
