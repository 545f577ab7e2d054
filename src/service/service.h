// The service host's own operations, beside those in tether.h.
#pragma once

#include <stdint.h>

#include "os/os.h"

// The commands of the entry, in the order they are tried.
enum Command { commandNone, commandInstall, commandRemove, commandDebug };

// The command that the entry's arguments name: only the first argument
// counts, with one leading '-' or '/' and the keyword in any case of A-Z.
Command FindCommand(int argc, char** argv);

// Sets the record as a report of this state: controls accepted, exit code,
// wait hint and check point, which takes the counter's next value for a
// pending state.
void FillServiceStatus(ServiceStatusRecord* status, uint32_t state, uint32_t exitCode,
                       uint32_t waitHint, uint32_t* counter);

// Reports again the state the record holds now, read inside the same unit.
bool ReportCurrentServiceStatus();

// The final report, with a service-specific exit code beside the Win32 one.
bool ReportServiceStopped(uint32_t exitCode, uint32_t specificExitCode);

// One error event under the service name: "name error: code", then message.
// lastServiceError is not touched.
void WriteErrorEvent(uint32_t code, const char* message);

void ServiceMain(uint32_t argc, char** argv);
void ServiceControlHandler(uint32_t control);
// Runs the start sequence and the Java application; the launcher's result,
// or 0 when the start sequence ended early.
int StartJavaService(int argc, char** argv);
void RunConsoleDebug(int argc, char** argv);
bool ConsoleControlHandler(uint32_t event);

void RequestStop();

void InstallService();
void RemoveService();
