"""The Linux program seen from outside: configuration echo, commands and
the error log of the service path, which is syslog under the service name."""

import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import unittest

BUILD = pathlib.Path(os.environ.get("TETHER_BUILD", pathlib.Path(__file__).resolve().parents[2] / "build" / "linux"))

COMPLETE_INI = """[service]
appname=japp
servicename=JApp
displayname=Java App
stopport=9000
[java]
params=3
param00=-Xmx64m
param01=-jar
param02=/japp/japp.jar
"""


def unshare_works():
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


class HostLinuxTest(unittest.TestCase):

    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(dir=BUILD, prefix="host-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def install(self, name, ini=None):
        bin_dir = self.root / name / "bin"
        bin_dir.mkdir(parents=True)
        exe = bin_dir / name
        shutil.copy(BUILD / "tether", exe)
        if ini is not None:
            (bin_dir / f"{name}.ini").write_text(ini)
        return exe

    def run_program(self, exe, *args):
        return subprocess.run([str(exe), *args], capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL)

    def test_complete_run_echoes_nine_lines(self):
        exe = self.install("japp", COMPLETE_INI)
        result = self.run_program(exe, "-install", "ignored")
        self.assertEqual(result.stdout.splitlines(), [
            str(exe) + ".ini",
            "appname=japp",
            "servicename=JApp",
            "displayname=Java App",
            "-Dservice.stop.port=9000",
            "2328",
            "param00=-Xmx64m",
            "param01=-jar",
            "param02=/japp/japp.jar",
            "Installing a service needs the Windows build: this system has no service control manager.",
        ])
        self.assertEqual(result.returncode, 0)

    def test_an_extension_is_replaced(self):
        exe = self.install("svc")
        named = exe.with_name("svc.bin")
        exe.rename(named)
        named.with_suffix(".ini").write_text("[service]\ndisplayname=Named\n")
        result = self.run_program(named, "/REMOVE")
        self.assertEqual(result.stdout.splitlines()[0], str(named.with_suffix(".ini")))
        self.assertIn("displayname=Named\n", result.stdout)
        self.assertTrue(result.stdout.endswith(
            "Removing a service needs the Windows build: this system has no service control manager.\n"))
        self.assertEqual(result.returncode, 0)

    def test_no_ini_file_gives_the_defaults_and_the_command_summary(self):
        exe = self.install("bare")
        result = self.run_program(exe)
        self.assertEqual(result.stdout, "\n".join([
            str(exe) + ".ini",
            "appname=appname",
            "servicename=servicename",
            "displayname=displayname",
            "-Dservice.stop.port=8375",
            "20b7",
            "appname -install          to install the service",
            "appname -remove           to remove the service",
            "appname -debug            to run as a console app for debugging",
            "",
            "StartServiceCtrlDispatcher being called.",
            "This may take several seconds.  Please wait.",
            ""]))
        self.assertEqual(result.stderr, "")

    def test_params_out_of_range_are_clamped_with_one_warning(self):
        exe = self.install("clamp", "[java]\nparams=-3\n")
        result = self.run_program(exe, "-install")
        self.assertEqual(result.stderr, "Warning: params=-3 is outside 0 to 100; reading 0 params.\n")
        self.assertNotIn("param00", result.stdout)

    @unittest.skipUnless(unshare_works(), "needs a private mount namespace (unshare -m)")
    def test_the_dispatcher_failure_goes_to_syslog_under_the_service_name(self):
        exe = self.install("svc", "[service]\nservicename=SvcName\n")
        dev = self.root / "dev"
        dev.mkdir()
        log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(log.close)
        log.bind(str(dev / "log"))
        log.settimeout(10)
        # syslog writes to /dev/log: give the program a /dev of our own.
        script = f'mount --bind "{dev}" /dev && exec "{exe}" debug'
        result = subprocess.run(["unshare", "-m", "sh", "-c", script], capture_output=True,
                                text=True, timeout=60)
        self.assertIn("StartServiceCtrlDispatcher being called.\n", result.stdout)
        self.assertEqual(result.stderr, "")
        self.assertNotEqual(result.returncode, 0)
        message = log.recv(4096).decode()
        self.assertRegex(message, r"^<27>.* SvcName\[\d+\]: SvcName error: 38: "
                                  r"StartServiceCtrlDispatcher failed\.$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
