// The Java launcher: a command-line style Java launcher run in-process.
#pragma once

#include <stdint.h>

// Runs the Java application on the calling thread, from a vector in the
// form of a Java launcher's command line; the launcher's exit code.
int RunJavaMain(int argc, char** argv);

// Called on the launcher's thread just before the application's main is
// invoked (a service's readiness); set before RunJavaMain, or null.
typedef void (*MainStartFunction)();
void SetMainStartFunction(MainStartFunction function);

// What to tell when the runtime ends the process itself: onExit with the
// code of System.exit, Runtime.exit or Runtime.halt (after the shutdown
// hooks), onAbort for a crash or a fatal error during creation. Both run
// on a thread of the runtime at a point where no Java code may run: native
// work only. Set before RunJavaMain; none set, nothing is told.
typedef void (*VmExitFunction)(int code);
typedef void (*VmAbortFunction)();
void SetVmEndFunctions(VmExitFunction onExit, VmAbortFunction onAbort);

// Keeps a stop that comes before the application's main: true when main
// has not started, and it then never will; false once it runs or has run.
bool KeepStopBeforeMain();

// Whether a Runtime.exit or Runtime.halt asked for now can reach the
// runtime: once it has been made, until it is destroyed.
bool RuntimeCanBeEnded();
// What a request to end the runtime found: a runtime, which a thread of
// its own now ends; none to end (not made yet, or gone); no thread.
enum RuntimeEndRequest { runtimeEndStarted, runtimeEndNoRuntime, runtimeEndNoThread };

// When the application's main began, in monotonic milliseconds; -1 while
// it has not.
int64_t MainStartedAt();

// Ends the application as a Java launcher does on Ctrl-C: a native thread
// of its own attaches as a daemon and calls Runtime.getRuntime().exit(code),
// so that the shutdown hooks run and then the exit hook. It works in every
// state after the runtime's creation: while the main class is loaded (its
// static initialisers run then), while main runs, and after it has returned
// while DestroyJavaVM waits for the application's other threads. Nothing is
// done while the runtime is being made, or once its last shutdown slot has
// run (it then ends by itself) or it is gone.
// Returns at once.
RuntimeEndRequest RequestRuntimeExit(int code);
// The same with Runtime.halt(code): the shutdown hooks still running are
// abandoned; the exit hook is called all the same.
RuntimeEndRequest RequestRuntimeHalt(int code);

// Back to the state at process start, for tests.
void ResetLauncherState();
