// The Java launcher: a command-line style Java launcher run in-process.
#pragma once

// Runs the Java application on the calling thread, from a vector in the
// form of a Java launcher's command line; the launcher's exit code.
int RunJavaMain(int argc, char** argv);

// Called on the launcher's thread just before the application's main is
// invoked (a service's readiness); set before RunJavaMain, or null.
typedef void (*MainStartFunction)();
void SetMainStartFunction(MainStartFunction function);

// Back to the state at process start, for tests.
void ResetLauncherState();
