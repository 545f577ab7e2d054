"""The Windows program under Wine: configuration echo, commands, and the
error event of a dispatcher call made outside a service manager."""

import pathlib
import shutil

import wine

COMPLETE_INI = """[service]
appname=japp
servicename=JApp
displayname=Java App
stopport=9000
[java]
params=3
param00=-Xmx64m
param01=-jar
param02=C:\\japp\\japp.jar
"""


class HostTest(wine.SuiteTestCase):

    def install(self, name, ini=None):
        """The program as <root>/<name>/bin/<name>.exe, with its INI if any."""
        bin_dir = self.session.root / name / "bin"
        bin_dir.mkdir(parents=True)
        exe = bin_dir / f"{name}.exe"
        shutil.copy(wine.BUILD / "tether.exe", exe)
        if ini is not None:
            (bin_dir / f"{name}.ini").write_text(ini.replace("\n", "\r\n"))
        return exe

    def test_complete_run_echoes_nine_lines(self):
        exe = self.install("japp", COMPLETE_INI)
        result = self.session.run(exe, "/DEBUG", "ignored")
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:9], [
            self.session.windows_path(exe.with_suffix(".ini")),
            "appname=japp",
            "servicename=JApp",
            "displayname=Java App",
            "-Dservice.stop.port=9000",
            "2328",
            "param00=-Xmx64m",
            "param01=-jar",
            "param02=C:\\japp\\japp.jar",
        ])
        self.assertEqual(lines[9], "Debugging Java App.")
        self.assertEqual(result.returncode, 0)

    def test_no_ini_file_gives_the_defaults(self):
        exe = self.install("bare")
        result = self.session.run(exe, "-debug")
        self.assertEqual(result.stdout.splitlines()[:6], [
            self.session.windows_path(exe.with_suffix(".ini")),
            "appname=appname",
            "servicename=servicename",
            "displayname=displayname",
            "-Dservice.stop.port=8375",
            "20b7",
        ])
        self.assertEqual(result.returncode, 0)

    def test_service_path_outside_a_service_manager_logs_the_failure(self):
        exe = self.install("svc", "[service]\r\nappname=Svc App\r\nservicename=SvcName\r\n")
        result = self.session.run(exe, "install", debug="-all,err+eventlog", timeout=60)
        self.assertEqual(result.stdout.splitlines()[6:], [
            "Svc App -install          to install the service",
            "Svc App -remove           to remove the service",
            "Svc App -debug            to run as a console app for debugging",
            "",
            "StartServiceCtrlDispatcher being called.",
            "This may take several seconds.  Please wait.",
        ])
        events = [line.split("ReportEventW ", 1)[1].strip() for line in result.wine_lines
                  if "ReportEventW" in line]
        self.assertEqual(events, ['L"SvcName error: 1063"', 'L"StartServiceCtrlDispatcher failed."'])


if __name__ == "__main__":
    wine.main()
