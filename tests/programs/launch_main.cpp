// The launcher alone: its arguments are the launch vector, its exit code
// the launcher's result.
#include <stdio.h>

#include "launcher/launcher.h"

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    return RunJavaMain(argc, argv);
}
