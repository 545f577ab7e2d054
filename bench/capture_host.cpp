// The capture benchmark's host: tether's own launcher and, with "capture",
// the service's output capture, without a service manager around them.
//
//   capture_host capture|plain LOGDIR LOGSIZE LOGKEEP [launcher argument]...
//
// capture: standard output and error go into LOGDIR/capture_host.out.log
// and .err.log, rotated at LOGSIZE MiB with LOGKEEP older files, as in a
// service; everything is in the files when the process ends. plain: the
// output goes wherever the caller pointed it (a file, for the floor).
#include <stdio.h>
#include <string.h>

#include "config/config.h"
#include "launcher/launcher.h"
#include "service/output.h"

int main(int argc, char** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: capture_host capture|plain LOGDIR LOGSIZE LOGKEEP ARG...\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool capture = strcmp(argv[1], "capture") == 0;
    serviceConfig.serviceName = "capture_host";
    serviceConfig.logDir = argv[2];
    serviceConfig.logSize = argv[3];
    serviceConfig.logKeep = argv[4];
    if (capture) PrepareServiceProcess();
    // The launcher's vector: the program itself, then the arguments.
    argv[4] = argv[0];
    int result = RunJavaMain(argc - 4, argv + 4);
    if (capture) FlushServiceOutput();
    return result;
}
