#include <stdio.h>
#include <string.h>

#include "base/base.h"
#include "os/os.h"

bool consoleDebugMode;
std::atomic<uint32_t> lastServiceError{0};

namespace {

// Stands in for the service name in events logged before it is known.
const char kUnnamedSource[] = "tether";

// Written once by the configuration before any other thread exists.
const char* errorLogSource = kUnnamedSource;

}  // namespace

void SetErrorLogSource(const char* sourceName)
{
    errorLogSource = sourceName != nullptr ? sourceName : kUnnamedSource;
}

void WriteErrorEvent(uint32_t code, const char* message)
{
    OsEventSource eventSource = OsOpenEventSource(errorLogSource);
    // A service name too long for the buffer is cut to fit.
    char first[256];
    snprintf(first, sizeof first, "%s error: %d", errorLogSource, static_cast<int>(code));
    if (eventSource == nullptr) return;
    OsReportErrorEvent(eventSource, first, message);
    OsCloseEventSource(eventSource);
}

void LogServiceError(const char* message)
{
    if (consoleDebugMode) return;
    uint32_t code = OsLastError();
    lastServiceError = code;
    WriteErrorEvent(code, message);
}

char* FormatLastErrorText(char* buffer, int size)
{
    uint32_t code = OsLastError();
    char* text = OsSystemMessage(code);
    // The system counts the line end its texts come with, which the seam
    // has already taken off.
    size_t counted = text != nullptr ? strlen(text) + 2 : 0;
    bool fits = text != nullptr && size > 0 && static_cast<size_t>(size) >= counted + 14;
    if (!fits) {
        if (size > 0) buffer[0] = '\0';
    } else {
        snprintf(buffer, static_cast<size_t>(size), "%s (0x%x)", text, code);
    }
    OsFreeSystemMessage(text);
    return buffer;
}

void ResetBaseState()
{
    consoleDebugMode = false;
    lastServiceError = 0;
    errorLogSource = kUnnamedSource;
}
