// Output capture: the standard handles, and the C runtime's descriptors 1
// and 2 behind stdout and stderr, become the write ends of two pipes, each
// read by a thread of ours.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "os/os.h"

namespace {

// A pipe write under Wine costs about 2 ms whatever its size: a roomy pipe
// keeps writers from waiting on the reader.
const DWORD kPipeSize = 256 * 1024;
const DWORD kChunkSize = 64 * 1024;

struct Reader {
    int stream;
    HANDLE readEnd;
    // Set by the reader while it waits for data to come, cleared once some
    // has: with the pipe empty too, everything written before has reached
    // the sink.
    volatile LONG waiting;
};

// Written by OsStartCapture before the readers start; read-only after.
CaptureFunction captureSink;
Reader readers[2];
bool started;
// The standard error handle the process started with (none, null, for a
// service the manager started), and whether capture has kept it. Written
// by OsStartCapture before the readers start, whose start makes them
// theirs to read (the reader that writes what a log cannot take there
// must never find the standard handle, its own pipe by then); not written
// after, but when the capture could not start.
HANDLE uncapturedError;
bool uncapturedKept;

DWORD WINAPI ReadStream(LPVOID argument)
{
    Reader* reader = static_cast<Reader*>(argument);
    static char chunks[2][kChunkSize];
    char* chunk = chunks[reader->stream == kStandardError ? 1 : 0];
    for (;;) {
        // Waiting until data has come, not inside the read that takes it (a
        // read of no bytes returns once the pipe holds some, and leaves them):
        // once a read has emptied the pipe, the chunk is on its way to the
        // sink, and a drain must not see "nothing pending" before the flag
        // says so.
        DWORD got = 0;
        InterlockedExchange(&reader->waiting, 1);
        BOOL ready = ReadFile(reader->readEnd, chunk, 0, &got, nullptr);
        InterlockedExchange(&reader->waiting, 0);
        if (!ready || !ReadFile(reader->readEnd, chunk, kChunkSize, &got, nullptr)) return 0;
        if (got > 0) captureSink(reader->stream, chunk, got);
    }
}

bool Drained(Reader* reader)
{
    DWORD pending = 0;
    if (!PeekNamedPipe(reader->readEnd, nullptr, 0, nullptr, &pending, nullptr)) return true;
    return pending == 0 && InterlockedCompareExchange(&reader->waiting, 1, 1) == 1;
}

// Binds the C runtime's descriptor (1 or 2) and its stream to the handle.
// A service's streams may start bound to no descriptor at all, which
// freopen refuses: the descriptor is made with _dup2 instead.
void BindDescriptor(int stream, HANDLE handle)
{
    HANDLE copy;
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(copy);
        return;
    }
    FILE* file = stream == kStandardOutput ? stdout : stderr;
    fflush(file);
    _dup2(descriptor, stream);
    _close(descriptor);
    // The stream itself may still name no descriptor.
    if (_fileno(file) != stream) file->_file = stream;
}

}  // namespace

bool OsStartCapture(CaptureFunction sink)
{
    if (started) return true;
    HANDLE ends[2][2] = {};
    for (int index = 0; index < 2; index++) {
        if (!CreatePipe(&ends[index][0], &ends[index][1], nullptr, kPipeSize)) {
            DWORD error = GetLastError();
            if (index == 1) {
                CloseHandle(ends[0][0]);
                CloseHandle(ends[0][1]);
            }
            SetLastError(error);
            return false;
        }
    }
    captureSink = sink;
    uncapturedError = GetStdHandle(STD_ERROR_HANDLE);
    uncapturedKept = true;
    // Readers first: a stream bound to a pipe that nobody reads would
    // block its writers once the pipe is full.
    for (int index = 0; index < 2; index++) {
        readers[index].stream = index == 0 ? kStandardOutput : kStandardError;
        readers[index].readEnd = ends[index][0];
        HANDLE thread = CreateThread(nullptr, 0, ReadStream, &readers[index], 0, nullptr);
        if (thread == nullptr) {
            DWORD error = GetLastError();
            // A reader already started sees its pipe break and ends.
            for (int other = 0; other < 2; other++) {
                CloseHandle(ends[other][1]);
                if (other >= index) CloseHandle(ends[other][0]);
            }
            // No reader writes any more: the handles are as they were.
            uncapturedKept = false;
            SetLastError(error);
            return false;
        }
        CloseHandle(thread);
    }
    for (int index = 0; index < 2; index++) {
        int stream = readers[index].stream;
        // What a Java runtime writes System.out and System.err to.
        SetStdHandle(stream == kStandardOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                     ends[index][1]);
        BindDescriptor(stream, ends[index][1]);
    }
    started = true;
    return true;
}

bool OsDrainCapture(uint32_t timeout)
{
    if (!started) return true;
    fflush(stdout);
    fflush(stderr);
    // Sleep(1) lasts a timer tick, some 15 ms on Windows: the clock counts.
    ULONGLONG until = GetTickCount64() + timeout;
    for (;;) {
        if (Drained(&readers[0]) && Drained(&readers[1])) return true;
        if (GetTickCount64() >= until) return false;
        Sleep(1);
    }
}

void OsWriteUncaptured(const char* data, size_t size)
{
    HANDLE handle = uncapturedKept ? uncapturedError : GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (size > 0) {
        DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD count = 0;
        if (!WriteFile(handle, data, want, &count, nullptr) || count == 0) return;
        data += count;
        size -= count;
    }
}

bool OsSendErrorsToJournal(const char*)
{
    return true;
}
