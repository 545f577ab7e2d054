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
