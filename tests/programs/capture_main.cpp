// The launcher inside the service's output capture, without a service
// manager: standard output and error go into LOGDIR's logs, rotated at
// LOGSIZE MiB with LOGKEEP older files, and the process ends as soon as
// the logs hold everything, as a service reports stopped.
//   capture_main LOGDIR LOGSIZE LOGKEEP [launcher argument]...
// The exit code is the launcher's.
#include <stdio.h>

#include "config/config.h"
#include "launcher/launcher.h"
#include "service/output.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: capture_main LOGDIR LOGSIZE LOGKEEP ARG...\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    serviceConfig.serviceName = "capture_main";
    serviceConfig.logDir = argv[1];
    serviceConfig.logSize = argv[2];
    serviceConfig.logKeep = argv[3];
    PrepareServiceProcess();
    printf("capture_main: captured\n");
    // The launcher's vector: the program itself, then the arguments.
    argv[3] = argv[0];
    int result = RunJavaMain(argc - 3, argv + 3);
    printf("capture_main: the launcher returned %d\n", result);
    FlushServiceOutput();
    return result;
}
