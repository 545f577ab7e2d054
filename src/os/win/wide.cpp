#include "os/win/wide.h"

#include <stdlib.h>
#include <string.h>

wchar_t* WideFromBytes(const char* text, size_t length)
{
    if (text == nullptr) return nullptr;
    int count = length == 0 ? 0
                            : MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length),
                                                  nullptr, 0);
    if (length > 0 && count == 0) return nullptr;
    wchar_t* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (count + 1)));
    if (wide == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (count > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide, count);
    wide[count] = L'\0';
    return wide;
}

wchar_t* WideFromText(const char* text)
{
    return text == nullptr ? nullptr : WideFromBytes(text, strlen(text) + 1);
}

char* TextFromWide(const wchar_t* text)
{
    if (text == nullptr) return nullptr;
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) return nullptr;
    char* bytes = static_cast<char*>(malloc(size));
    if (bytes == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, size, nullptr, nullptr);
    return bytes;
}

void FreeKeepingError(void* text)
{
    DWORD error = GetLastError();
    free(text);
    SetLastError(error);
}
