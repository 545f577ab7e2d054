// The systemd unit that -install writes: pure rules, for the unit tests.
#pragma once

#include <stddef.h>

#include "os/os.h"

// Extra seconds TimeoutStopSec= allows beyond stoptimeout, for the ending
// itself (shutdown hooks, the virtual machine's destruction).
const unsigned kStopTimeoutMargin = 30;

// A service name systemd takes as a unit name: letters, digits and
// ":-_.\" only, not empty, and short enough for the ".service" after it.
bool IsUnitName(const char* name);

// The unit file's text for these settings; false when it does not fit,
// when a value would not be read back as written (IsUnitFileText; a
// dependency also not empty or holding a blank, which would split it), or
// when an account that names a user is no user name systemd takes.
bool FormatUnitFile(const ServiceInstallSettings* settings, char* buffer, size_t size);

// The program a unit file's first ExecStart= with a value runs, as systemd
// reads its first word: in quotes or up to a blank, a backslash taking the
// character after it as it is, "%%" one "%". The empty text when the unit
// has none; false when it does not fit size.
bool UnitProgram(const char* text, char* buffer, size_t size);

// The properties that `systemctl show` prints, one "Key=value" a line,
// that -status needs.
const char kUnitStatusProperties[] = "ActiveState,SubState,MainPID,ExecMainStatus,Result";

// The service's status from those lines, as the service manager of
// Windows reports it: the state, and as exit codes 0 after success, the
// service-specific error with the exit status (128 and the signal's number
// for a signal), or 1 for any other failure. False when ActiveState is
// missing.
bool ParseUnitStatus(const char* text, ServiceStatusRecord* status, uint32_t* processId);
