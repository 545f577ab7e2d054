// The program's entry: read the configuration, then run one command or hand
// the process to the service control manager.
#include <stdio.h>
#include <stdlib.h>

#include "base/base.h"
#include "config/config.h"
#include "os/os.h"
#include "service/service.h"

namespace {

void PrintCommandSummary()
{
    printf("%s -install          to install the service\n", serviceConfig.appName);
    printf("%s -remove           to remove the service\n", serviceConfig.appName);
    printf("%s -debug            to run as a console app for debugging\n", serviceConfig.appName);
    printf("\nStartServiceCtrlDispatcher being called.\n");
    printf("This may take several seconds.  Please wait.\n");
}

int RunAsService(int argc, char** argv)
{
    serviceLaunchVector.argc = argc;
    serviceLaunchVector.argv = argv;
    // A POSIX service runs in the foreground, under systemd or any other
    // supervisor: a summary of commands and the dispatcher's notices would
    // only fill its log at every start.
    if (OsCurrentKind() == osWindows) PrintCommandSummary();
    if (OsStartServiceDispatcher(serviceConfig.serviceName, ServiceMain)) {
        AwaitRuntimeExit();
        return ServiceExitStatus();
    }
    LogServiceError("StartServiceCtrlDispatcher failed.");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Stop signals are ours before anything else can happen.
    OsCatchStopSignals();
    // A service's log is read in the order things happened: our lines must
    // not wait in a buffer while the Java application writes its own.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    // The echo and every message read right in a console, whatever script
    // the names and paths are in.
    OsShowTextInConsole();

    Command command = FindCommand(argc, argv);
    // The version needs nothing from the INI file, and its one line is
    // read by scripts: no echo before it.
    if (command == commandVersion) {
        PrintVersion();
        exit(0);
    }
    ReadServiceConfig(&argc, &argv);
    OsSetServiceName(serviceConfig.serviceName);
    // Every command that failed ends with a non-zero status, so that a
    // script can tell; -debug ends with the launcher's result.
    switch (command) {
    case commandInstall:
        exit(InstallService() ? 0 : 1);
    case commandUpdate:
        exit(UpdateService() ? 0 : 1);
    case commandRemove:
        exit(RemoveService() ? 0 : 1);
    case commandStart:
        exit(StartInstalledService() ? 0 : 1);
    case commandStop:
        exit(StopInstalledService() ? 0 : 1);
    case commandStatus:
        exit(PrintServiceStatus() ? 0 : 1);
    case commandDebug:
        consoleDebugMode = true;
        WarnIfIniMissing();
        exit(RunConsoleDebug(argc, argv));
    case commandVersion:  // ended above, before the configuration
    case commandNone:
        break;
    }
    // A service says so too: its logs begin with its warnings.
    WarnIfIniMissing();
    return RunAsService(argc, argv);
}
