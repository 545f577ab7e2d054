#include <stdio.h>
#include <stdlib.h>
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
    if (eventSource == nullptr) return;
    // The service's name whole, in any script.
    GrowingText first = {nullptr, 0, 0};
    AppendFormat(&first, "%s error: %d", errorLogSource, static_cast<int>(code));
    OsReportErrorEvent(eventSource, first.text, message);
    free(first.text);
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
