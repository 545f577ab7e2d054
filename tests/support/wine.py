"""Runs Windows test programs under Wine, each suite in a prefix of its own.

A suite copies the template prefix (made once per build tree), starts one
persistent Wine session whose output goes to a log file, runs its programs
in it and kills its own wineserver at the end. Locale and Wine's debug
channels are pinned; Wine's own diagnostic lines are kept apart from the
program's standard error.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

from support import proc
from support.build import BUILD

WINE_ROOT = BUILD / "wine"
TEMPLATE = WINE_ROOT / "template"

BASE_ENV = {
    "WINEARCH": "win64",
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
    "LANG": "C.UTF-8",
    "LC_ALL": "C.UTF-8",
    "DISPLAY": "",
}



def _build_machine():
    """The PE machine of the build's own programs: 0x8664 or 0x14c."""
    exe = BUILD / "tether.exe"
    if not exe.exists():
        return 0x8664
    data = exe.read_bytes()[:4096]
    offset = int.from_bytes(data[0x3c:0x40], "little")
    return int.from_bytes(data[offset + 4:offset + 6], "little")




# 32 or 64: the bitness of the Windows build under test.
BITS = 32 if _build_machine() == 0x014c else 64


def _loaders():
    """The Wine loaders, called directly: the 64-bit one, and the one for
    the build's programs (for a 32-bit build the 32-bit loader beside the
    64-bit one, by the same name without its "64"). /usr/bin/wine takes the
    32-bit loader whenever Debian's i386 Wine is installed: a 64-bit program
    started through it is then not the process a test signals, nor is
    "reg" the 64-bit reg.exe. TETHER_WINE_LOADER names another 64-bit
    loader (a copy of wine64 beside a 32-bit wine unpacked from Debian's
    wine32, say)."""
    loader64 = os.environ.get("TETHER_WINE_LOADER") or "/usr/lib/wine/wine64"
    if not pathlib.Path(loader64).exists():
        return "wine", "wine"
    if _build_machine() == 0x014c:
        return loader64, loader64[:-len("64")]
    return loader64, loader64


LOADER64, LOADER = _loaders()

# The registry view the build's programs see by default. It is named on
# every reg call: which reg.exe "wine reg" starts depends on the Wine
# installed (with Debian's i386 Wine the 32-bit one, which writes the
# 32-bit view).
OWN_VIEW = "/reg:32" if _build_machine() == 0x014c else "/reg:64"

# Wine's own lines: "err:channel:function ...", optionally after "pid:tid:";
# and "wine client error:<tid>: ...", which Wine prints now and then (in
# some 2 of 100 runs) when a process ends while another of its threads
# runs: that thread's last call to the server fails. The process's own
# exit code stands.
WINE_LINE = re.compile(r"^(?:(?:[0-9a-f]{4}:){0,2}(?:err|warn|fixme|trace):|wine client error:)")


def wine_environment(prefix, debug="-all"):
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
    env.update(BASE_ENV)
    env["WINEPREFIX"] = str(prefix)
    env["WINEDEBUG"] = debug
    # As /usr/bin/wine does for the 64-bit loader: Wine finds the 32-bit
    # loader beside it, by this name without its "64".
    if LOADER64 != "wine":
        env["WINELOADER"] = LOADER64
    return env


def make_template():
    """Creates the template prefix once per build tree (about 10 s)."""
    ready = TEMPLATE / ".ready"
    if ready.exists():
        return
    shutil.rmtree(TEMPLATE, ignore_errors=True)
    TEMPLATE.parent.mkdir(parents=True, exist_ok=True)
    env = wine_environment(TEMPLATE)
    subprocess.run([LOADER64, "wineboot", "-i"], env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=True)
    ready.write_text("ready\n")


def normalise(text):
    return text.replace("\r\n", "\n")


def program_line(line):
    """A line of a running program's output, "" for one of Wine's own."""
    return "" if WINE_LINE.match(line) else normalise(line)


def result(returncode, stdout, stderr):
    """A proc.Result with standard error split into the program's own
    lines and Wine's."""
    lines = normalise(stderr).splitlines(keepends=True)
    return proc.Result(returncode, normalise(stdout),
                       "".join(line for line in lines if not WINE_LINE.match(line)),
                       [line for line in lines if WINE_LINE.match(line)])


class Session:
    """One prefix and one persistent Wine session for a suite."""

    def __init__(self, name, session_debug="-all,+pid,trace+service,err+eventlog"):
        self.root = WINE_ROOT / name
        self.prefix = self.root / "prefix"
        self.log_path = self.root / "session.log"
        self.session_debug = session_debug
        self.drive_c = self.prefix / "drive_c"

    def start(self):
        make_template()
        # Wine names a prefix's server by the folder's inode, which a new
        # copy at the same path often gets again: a server left by an
        # earlier session there would serve this one with a removed prefix.
        if self.prefix.exists():
            self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        self.root.mkdir(parents=True)
        try:
            subprocess.run(["cp", "-a", str(TEMPLATE), str(self.prefix)], check=True)
            env = self.env()
            subprocess.run(["wineserver", "-p"], env=env, check=True)
            # The first program of the session keeps its output for the
            # service control manager and every service: a file, never a
            # pipe we read.
            with open(self.log_path, "wb") as log:
                subprocess.run([LOADER64, "cmd", "/c", "exit"], env=self.env(self.session_debug),
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=True,
                               timeout=120)
        except BaseException:
            # No suite's teardown runs for a session that did not start: its
            # server and its copy of the prefix would stay.
            self.stop()
            raise
        return self

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Each prefix is a copy of the template, most of a gigabyte; a
        # build tree keeps every suite's, of both Windows builds, and the
        # disk fills. The session's log stays.
        shutil.rmtree(self.prefix, ignore_errors=True)

    def env(self, debug="-all", extra=None):
        env = wine_environment(self.prefix, debug)
        if extra:
            env.update(extra)
        return env

    def log(self):
        return normalise(self.log_path.read_text(errors="replace"))

    def run(self, program, *args, debug="-all", env=None, timeout=60, cwd=None, stdin=None):
        completed = subprocess.run(
            [LOADER, str(program), *map(str, args)], env=self.env(debug, env),
            stdin=subprocess.DEVNULL if stdin is None else stdin,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, cwd=cwd)
        return result(completed.returncode, completed.stdout.decode("latin-1"),
                      completed.stderr.decode("latin-1"))

    def start_program(self, program, *args, debug="-all", env=None, cwd=None):
        """A program left running; read its output with a Reader."""
        return subprocess.Popen(
            [LOADER, str(program), *map(str, args)], env=self.env(debug, env),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)

    def reg_add(self, key, name=None, value=None, kind="REG_SZ"):
        """The value, or with no name only the key, in the build's own view."""
        value_args = [] if name is None else ["/v", name, "/t", kind, "/d", value]
        result = self.run("reg", "add", key, *value_args, "/f", OWN_VIEW)
        if result.returncode != 0:
            raise RuntimeError(f"reg add failed: {result}")

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f", OWN_VIEW)

    def windows_path(self, path):
        """The Z: drive path under which Wine shows a Linux path."""
        return "Z:" + str(path).replace("/", "\\")


class SuiteTestCase(unittest.TestCase):
    """A test case class whose tests share one session, named after it."""

    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.__name__).start()

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.stop()


if __name__ == "__main__":
    if sys.argv[1:] == ["make-template"]:
        make_template()
    else:
        sys.exit("usage: python3 -m support.wine make-template")
