// Text between the process's code page, in which the shared code holds it
// (UTF-8 under the manifest, else the ANSI code page), and the UTF-16 of
// the system's ...W calls, for the calls whose ANSI forms are unreliable.
#pragma once

#include <windows.h>

#include <stddef.h>

// Each result is allocated with malloc; null for a null text, and on
// failure with the last error set.

// A NUL-terminated text as UTF-16.
wchar_t* WideFromText(const char* text);
// length bytes, NULs included, as UTF-16 of the same shape (a list of
// NUL-terminated names and its closing NUL, say).
wchar_t* WideFromBytes(const char* text, size_t length);
// UTF-16 back in the process's code page.
char* TextFromWide(const wchar_t* text);
// free, keeping the thread's last error for the caller to read.
void FreeKeepingError(void* text);
