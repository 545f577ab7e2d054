// The Java launcher: a command-line style Java launcher run in-process.
#pragma once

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

// Ends the application as a Java launcher does on Ctrl-C: a native thread
// attached as a daemon calls Runtime.getRuntime().exit(code), so that the
// shutdown hooks run and then the exit hook. Returns only when that could
// not be done: silently when no main runs or the virtual machine is
// ending, having said why when the call was refused.
void ExitJavaApplication(int code);

// Back to the state at process start, for tests.
void ResetLauncherState();
