// The service host: the entry's commands, the service's life as a service
// and in the console, the stop request, install and remove.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "config/config.h"

// The commands of the entry, in the order they are tried.
enum Command { commandNone, commandInstall, commandRemove, commandDebug, commandVersion };

// The command that the entry's arguments name: only the first argument
// counts, with one leading '-' or '/' and the keyword in any case of A-Z.
Command FindCommand(int argc, char** argv);

// The -version line: "tether" and the release, with the build's bitness on
// Windows, where a 32-bit and a 64-bit build exist side by side.
void FormatVersionLine(char* buffer, size_t size, OsKind kind);
void PrintVersion();

// The launch vector, kept for ServiceMain. Written by the entry before the
// dispatcher brings any other thread; read-only afterwards.
extern LaunchVector serviceLaunchVector;

void ServiceMain(uint32_t argc, char** argv);
void ServiceControlHandler(uint32_t control);
// The process's exit status after the service has stopped: 0 for a clean
// stop, the application's code for a service-specific one, else 1.
int ServiceExitStatus();
// Runs the start sequence and the Java application; the launcher's result,
// or 0 when the start sequence ended early.
int StartJavaService(int argc, char** argv);
void RunConsoleDebug(int argc, char** argv);
bool ConsoleControlHandler(uint32_t event);

void RequestStop();

// Both print what happened; false when the command failed.
bool InstallService();
bool RemoveService();

// The service's working directory: workDir when it is absolute, else
// workDir or nothing below the INI file's directory. False when it does
// not fit size bytes.
bool ServiceWorkDir(const char* iniPath, const char* workDir, OsKind kind, char* buffer,
                    size_t size);

// Back to the state at process start, for tests.
void ResetServiceState();
