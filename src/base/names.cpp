/*
 * Tests names and text meant for systemd units, cuts a path to its directory and builds the
 * command lock's name. The tests compare ASCII ranges directly, so the locale has no say: a UTF-8
 * letter beyond ASCII fails both name tests but passes IsUnitFileText. Nothing is allocated or
 * kept; results go into the caller's buffers.
 */
#include <string.h>

#include "base/base.h"

bool IsLinuxUserName(const char* name)
{
    if (name[0] == '\0' || name[0] == '-' || strlen(name) > 31) return false;
    for (const char* c = name; *c != '\0'; c++) {
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '_' && *c != '-' && *c != '.') return false;
    }
    return true;
}

bool IsUnitFileText(const char* text)
{
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\\') return false;
    for (const char* c = text; *c != '\0'; c++) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters.
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

bool DirectoryOfPath(const char* path, char* buffer, size_t size, OsKind kind)
{
    size_t end = strlen(path);
    while (end > 0 && path[end - 1] != '/' && !(kind == osWindows && path[end - 1] == '\\')) end--;
    // The root keeps its separator: "/" and "C:\" are folders, "" and "C:" are not.
    size_t length = end;
    // end still counts the separator: "/usr/x" gives 5 and is cut to "/usr", while "C:\x" on
    // Windows gives 3 and stays "C:\".
    bool root = end == 1 || (kind == osWindows && end == 3 && path[1] == ':');
    if (end > 0 && !root) length = end - 1;
    if (length >= size) return false;
    memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

bool IsUnitReference(const char* name)
{
    size_t length = strlen(name);
    if (length == 0 || length > 255) return false;
    for (const char* c = name; *c != '\0'; c++) {
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && strchr(":-_.\\@", *c) == nullptr) return false;
    }
    return true;
}

void CommandLockName(const uint16_t* upperName, size_t length,
                     uint16_t name[kCommandLockNameSize])
{
    static const char kPrefix[] = "Global\\tether-commands-";
    size_t at = 0;
    for (const char* c = kPrefix; *c != '\0'; c++) name[at++] = static_cast<uint16_t>(*c);
    // The prefix takes 23 units, so a name of up to 236 fits whole, with the zero in the last
    // place.
    if (at + length < kCommandLockNameSize) {
        for (size_t i = 0; i < length; i++) name[at++] = upperName[i];
        name[at] = 0;
        return;
    }
    // FNV-1a over the units: two names that differ share a lock only by
    // chance, which costs a wait, never a command.
    uint64_t digest = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < length; i++) {
        // Low byte first, whatever the machine's byte order.
        digest = (digest ^ (upperName[i] & 0xff)) * 0x100000001b3ull;
        digest = (digest ^ (upperName[i] >> 8)) * 0x100000001b3ull;
    }
    static const char kDigits[] = "0123456789abcdef";
    name[at++] = '~';
    // Leading zeros are kept, so this form is always 40 units long.
    for (int shift = 60; shift >= 0; shift -= 4) name[at++] = kDigits[(digest >> shift) & 0xf];
    name[at] = 0;
}
