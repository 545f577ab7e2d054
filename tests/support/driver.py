"""The built program on either system, for the suites of tests/both: the
Linux build run natively, or the Windows build under one Wine session.
Each driver installs a copy of tether, runs programs and shows a path as
the program sees it."""

import pytest

from support import build, layout, proc, wine
from support.system import clean_environment

PLATFORM = "windows" if (build.BUILD / "tether.exe").exists() else "linux"


class LinuxDriver:
    name = "linux"
    suffix = ""
    newline = "\n"
    jar = "/japp/japp.jar"

    def start(self):
        return self

    def stop(self):
        pass

    def install(self, root, name, ini=None):
        """The program as <root>/<name>/bin/<name>, with its INI if any."""
        return layout.install(root / name / "bin", build.BUILD / "tether", name + self.suffix, ini)

    def program(self, name):
        return build.PROGRAMS / (name + self.suffix)

    def run(self, program, *args, debug=None, timeout=60):
        return proc.run([program, *args], env=clean_environment(), timeout=timeout, encoding="latin-1")

    def shown(self, path):
        return str(path)


class WineDriver(LinuxDriver):
    name = "windows"
    suffix = ".exe"
    newline = "\r\n"
    jar = "C:\\japp\\japp.jar"

    def __init__(self, suite):
        self.session = wine.Session(suite)

    def start(self):
        self.session.start()
        return self

    def stop(self):
        self.session.stop()

    def install(self, root, name, ini=None):
        return layout.install(root / name / "bin", build.BUILD / "tether.exe", name + self.suffix,
                              ini, self.newline)

    def run(self, program, *args, debug="-all", timeout=60):
        return self.session.run(program, *args, debug=debug, timeout=timeout)

    def shown(self, path):
        return self.session.windows_path(path)


def driver(suite):
    return WineDriver(suite) if PLATFORM == "windows" else LinuxDriver()


def only(platform):
    return pytest.mark.skipif(PLATFORM != platform, reason=f"{platform} build only")
