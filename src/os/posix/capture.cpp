// Output capture: descriptors 1 and 2 become the write ends of two pipes,
// each read by a thread of ours. Nothing else holds the read ends.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "os/os.h"

namespace {

const size_t kChunkSize = 64 * 1024;

struct Reader {
    int stream;
    int readEnd;
    // Set by the reader right before it waits for more, cleared when its
    // read returns: with the pipe empty too, everything written before has
    // reached the sink.
    std::atomic<bool> waiting{false};
    // The reader's own buffer. Not thread_local: static TLS is carved out
    // of every thread's stack, the runtime's small ones too (its process
    // reaper then overflowed).
    char chunk[kChunkSize];
};

// Written by OsStartCapture before the readers start; read-only after.
CaptureFunction captureSink;
Reader readers[2];
bool started;
// The standard error the process started with, kept when capture takes
// descriptor 2; -1 when it could not be kept. Written by OsStartCapture
// before the readers start, whose start makes it theirs to read (and the
// reader that writes what a log cannot take there must never find 2, its
// own pipe by then); not written after.
int uncapturedError = STDERR_FILENO;

void* ReadStream(void* argument)
{
    Reader* reader = static_cast<Reader*>(argument);
    for (;;) {
        // Waiting until data has come, not inside read: once read has
        // emptied the pipe, the chunk is on its way to the sink, and a drain
        // must not see "nothing pending" before the flag says so.
        reader->waiting = true;
        pollfd ready = {reader->readEnd, POLLIN, 0};
        int polled = poll(&ready, 1, -1);
        reader->waiting = false;
        if (polled < 0 && errno == EINTR) continue;
        ssize_t got = read(reader->readEnd, reader->chunk, sizeof reader->chunk);
        if (got > 0) {
            captureSink(reader->stream, reader->chunk, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return nullptr;
        }
    }
}

bool Drained(Reader* reader)
{
    int pending = 0;
    if (ioctl(reader->readEnd, FIONREAD, &pending) != 0) return true;
    return pending == 0 && reader->waiting;
}

void SleepMillisecond()
{
    struct timespec pause = {0, 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

bool OsStartCapture(CaptureFunction sink)
{
    if (started) return true;
    int ends[2][2];
    if (pipe2(ends[0], O_CLOEXEC) != 0) return false;
    if (pipe2(ends[1], O_CLOEXEC) != 0) {
        int error = errno;
        close(ends[0][0]);
        close(ends[0][1]);
        errno = error;
        return false;
    }
    captureSink = sink;
    uncapturedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Readers first: a stream bound to a pipe that nobody reads would
    // block its writers once the pipe is full.
    for (int index = 0; index < 2; index++) {
        readers[index].stream = index == 0 ? kStandardOutput : kStandardError;
        readers[index].readEnd = ends[index][0];
        pthread_t thread;
        int error = pthread_create(&thread, nullptr, ReadStream, &readers[index]);
        if (error != 0) {
            // A reader already started sees the end of its pipe and ends.
            for (int other = 0; other < 2; other++) {
                close(ends[other][1]);
                if (other >= index) close(ends[other][0]);
            }
            if (uncapturedError >= 0) close(uncapturedError);
            uncapturedError = STDERR_FILENO;
            errno = error;
            return false;
        }
        pthread_detach(thread);
    }
    fflush(stdout);
    fflush(stderr);
    for (int index = 0; index < 2; index++) {
        dup2(ends[index][1], readers[index].stream);
        close(ends[index][1]);
    }
    started = true;
    return true;
}

bool OsDrainCapture(uint32_t timeout)
{
    if (!started) return true;
    fflush(stdout);
    fflush(stderr);
    for (uint32_t waited = 0; waited < timeout; waited++) {
        if (Drained(&readers[0]) && Drained(&readers[1])) return true;
        SleepMillisecond();
    }
    return false;
}

void OsWriteUncaptured(const char* data, size_t size)
{
    while (size > 0 && uncapturedError >= 0) {
        ssize_t count = write(uncapturedError, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        data += count;
        size -= static_cast<size_t>(count);
    }
}
