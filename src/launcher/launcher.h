// The Java launcher: a command-line style Java launcher run in-process.
#pragma once

// Runs the Java application on the calling thread, from a vector in the
// form of a Java launcher's command line; the launcher's exit code.
int RunJavaMain(int argc, char** argv);

// Back to the state at process start, for tests.
void ResetLauncherState();
