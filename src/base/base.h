// What every subsystem uses: allocation that cannot fail, the error log
// and the system's text for an error. Nothing here knows the subsystems.
#pragma once

#include <atomic>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "os/os.h"

// Never returns null: on failure prints "malloc: ..." and exits with 1.
void* AllocOrDie(size_t size);

// A text that grows as parts are added; {nullptr, 0, 0} at first, then
// NUL-terminated after every part. Released with free(text).
struct GrowingText {
    char* text;
    size_t length;
    size_t capacity;
};
void AppendText(GrowingText* text, const char* part, size_t length);
// Appends the formatted text, however long.
void AppendFormat(GrowingText* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatList(GrowingText* text, const char* format, va_list args);

// Turns status reports and the error log off for -debug. Written by the
// entry before any other thread exists; read by every thread after.
extern bool consoleDebugMode;

// The system error code last logged: the service's exit code when it
// stops. Written by whichever thread logs, no lock: the last writer wins.
extern std::atomic<uint32_t> lastServiceError;

// The name events are written under. Set by the configuration once it has
// read the service name, before any other thread exists; until then events
// go under the program's own name.
void SetErrorLogSource(const char* sourceName);

// Keeps the calling thread's last error as lastServiceError and writes it
// as an error event ("<source> error: <code>", then message). Does nothing
// in debug mode.
void LogServiceError(const char* message);

// One error event with this code and message; lastServiceError is not
// touched.
void WriteErrorEvent(uint32_t code, const char* message);

// The calling thread's last error as "text (0xcode)", or the empty text
// when the system has none or it does not fit.
char* FormatLastErrorText(char* buffer, int size);

// ticks of a counter of this frequency as microseconds, truncated toward
// zero; beyond 64 bits the largest value of that sign.
int64_t ScaleToMicros(int64_t ticks, int64_t frequency);

// A user name as Linux accepts it in a unit file: letters, digits, '_',
// '-' and '.', not starting with '-', at most 31 characters.
bool IsLinuxUserName(const char* name);

// Whether a systemd unit file holds the text as written: no control
// character (a line end would start a setting of its own) and no
// backslash at its end (it would join the next line to it).
bool IsUnitFileText(const char* text);
// A unit name as a systemd dependency may give it: letters, digits and
// ":-_.\@" only, at most 255 characters, its unit type optional.
bool IsUnitReference(const char* name);

// The name of the lock that one administration command at a time holds
// for a service (a named mutex on Windows), from the service's name in
// UTF-16 units, upper-cased already: the service manager knows a name in
// any case, a mutex only by its exact name. "Global\tether-commands-" and
// the name; where that would pass the 259 units a kernel object's name
// may have, a digest of fixed length stands for the name. Ended by a zero.
const size_t kCommandLockNameSize = 260;
void CommandLockName(const uint16_t* upperName, size_t length,
                     uint16_t name[kCommandLockNameSize]);

// The directory part of path, without its last separator, into buffer;
// the empty text when path has no directory. False when it does not fit.
bool DirectoryOfPath(const char* path, char* buffer, size_t size, OsKind kind);

// True when a connect to 127.0.0.1 reaches a TCP listener bound to this
// local address, 4 or 16 bytes in network order: 127.0.0.1 or 0.0.0.0, and
// for IPv6 :: and the IPv4-mapped forms of the two.
bool ReachesLoopback(const uint8_t* address, size_t length);

// Back to the state at process start, for tests.
void ResetBaseState();
