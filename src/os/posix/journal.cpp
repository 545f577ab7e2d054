// Standard error into the journal at priority err. systemd gives a unit's
// standard output and error one journal stream, all of it at the unit's
// one level (info): a stream of tether's own for standard error, made the
// way systemd-cat makes its streams, lets `journalctl -p err` show the
// application's errors. Done in the service's process, not by the unit,
// so that units written by any earlier -install get it too.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "os/os.h"

namespace {

const char kJournalStreamSocket[] = "/run/systemd/journal/stdout";
// A service's facility, as systemd gives the unit's own stream.
const int kPriorityErr = LOG_DAEMON | LOG_ERR;

// Whether descriptor 2 is the stream that $JOURNAL_STREAM ("device:inode")
// names: systemd sets it only when it connected the output to the journal.
bool ErrorsGoToJournal()
{
    const char* text = getenv("JOURNAL_STREAM");
    if (text == nullptr) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    if (sscanf(text, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
    struct stat status;
    if (fstat(2, &status) != 0) return false;
    return status.st_dev == device && status.st_ino == inode;
}

bool SendAll(int socket, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t sent = send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// A connected stream that has sent its header: the identifier, no unit
// (the journal finds it itself), the priority, "<N>" prefixes read as
// systemd reads them for a unit, and no forwarding.
int OpenJournalStream(const char* identifier, int priority)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, kJournalStreamSocket, sizeof kJournalStreamSocket);
    int stream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (stream < 0) return -1;
    char header[512];
    int length = snprintf(header, sizeof header, "%s\n\n%d\n1\n0\n0\n0\n", identifier, priority);
    bool made = length > 0 && static_cast<size_t>(length) < sizeof header &&
                connect(stream, reinterpret_cast<const struct sockaddr*>(&address),
                        sizeof address) == 0 &&
                shutdown(stream, SHUT_RD) == 0 &&
                SendAll(stream, header, static_cast<size_t>(length));
    if (made) return stream;
    int error = length > 0 && static_cast<size_t>(length) < sizeof header ? errno : ENAMETOOLONG;
    close(stream);
    errno = error;
    return -1;
}

}  // namespace

bool OsSendErrorsToJournal(const char* identifier)
{
    if (!ErrorsGoToJournal()) return true;
    int stream = OpenJournalStream(identifier, kPriorityErr);
    if (stream < 0) return false;
    // dup2 leaves the new descriptor 2 inheritable, as standard error is.
    int error = dup2(stream, 2) < 0 ? errno : 0;
    close(stream);
    errno = error;
    return error == 0;
}
