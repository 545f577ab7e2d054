// The systemd notification protocol, spoken without its library: each
// message is one datagram of "KEY=value" lines to the socket that
// $NOTIFY_SOCKET names. The rules here are pure, for the unit tests.
#pragma once

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "os/os.h"

// The message that stands for a status report, or 0 when the report has
// none (written into buffer, NUL-terminated; its length otherwise).
size_t FormatNotifyMessage(const ServiceStatusRecord* status, char* buffer, size_t size);

// Sent once the application's main runs.
const char kNotifyReady[] = "READY=1\nSTATUS=Running";

// The socket address a $NOTIFY_SOCKET text names: a path, or an abstract
// name after '@'. False for any other text, or one that does not fit.
bool NotifyAddress(const char* text, struct sockaddr_un* address, socklen_t* length);
