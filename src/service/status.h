// The service's status reports: the one status record of the process and
// the rules by which each report fills it. Private to the service host.
#pragma once

#include <stdint.h>

#include "os/os.h"

// The record, its handle and the check-point counter. The dispatcher's
// thread (control handler) and the service-main thread both report: every
// read and write of the three happens inside the status lock.
extern ServiceStatusRecord serviceStatus;
extern OsStatusHandle statusHandle;
extern uint32_t checkPointCounter;

// Sets the record as a report of this state: controls accepted, exit code,
// wait hint and check point, which takes the counter's next value for a
// pending state.
void FillServiceStatus(ServiceStatusRecord* status, uint32_t state, uint32_t exitCode,
                       uint32_t waitHint, uint32_t* counter);

bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint);

// Reports again the state the record holds now, read inside the same unit.
bool ReportCurrentServiceStatus();

// The final report, with a service-specific exit code beside the Win32 one.
bool ReportServiceStopped(uint32_t exitCode, uint32_t specificExitCode);

// Tells the service manager that the application's main now runs.
bool ReportMainRunning();

// The process's exit status that a final report of this record stands
// for: 0 for no error, the service-specific code of a service-specific
// error (cut to 1 to 255, where POSIX exit statuses end), else 1.
int ExitStatusOfReport(const ServiceStatusRecord* status);
