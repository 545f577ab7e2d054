// The service's status reports: the one status record of the process and
// the rules by which each report fills it. Private to the service host.
#pragma once

#include <stdint.h>

#include "os/os.h"

// The record, its handle, the check-point counter and whether the final
// report has been made. The dispatcher's thread (control handler), the
// service-main thread, the stop thread and a Java runtime's exiting thread
// all report: every read and write of the four happens inside the status
// lock.
extern ServiceStatusRecord serviceStatus;
extern OsStatusHandle statusHandle;
extern uint32_t checkPointCounter;
extern bool finalReportMade;

// Sets the record as a report of this state: controls accepted, exit code,
// wait hint and check point, which takes the counter's next value for a
// pending state.
void FillServiceStatus(ServiceStatusRecord* status, uint32_t state, uint32_t exitCode,
                       uint32_t waitHint, uint32_t* counter);

// Completes the record as start-pending and registers the control handler
// inside one unit, so that a control that comes at once finds both the
// record and its handle; false when registration failed.
bool RegisterServiceStatus(const char* serviceName, ServiceHandlerFunction handler);

// Each report below does nothing, and succeeds, once the final report has
// been made: whatever comes after it must not change what the service
// manager has seen last.
bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint);

// Reports again the state the record holds now, read inside the same unit.
bool ReportCurrentServiceStatus();

// The final report, with a service-specific exit code beside the Win32 one,
// and the error event that explains it (none when null), written only by
// the report that is the final one. Every ending goes through here: a
// returned result, the runtime's exit and abort hooks.
bool ReportServiceStopped(uint32_t exitCode, uint32_t specificExitCode,
                          const char* event = nullptr);

// Tells the service manager that the application's main now runs.
bool ReportMainRunning();

// The process's exit status that a final report of this record stands
// for: 0 for no error, the service-specific code of a service-specific
// error (cut to 1 to 255, where POSIX exit statuses end), else 1.
int ExitStatusOfReport(const ServiceStatusRecord* status);
