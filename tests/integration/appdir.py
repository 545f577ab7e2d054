"""Application directories for the built programs, with a real Java runtime.

An application directory is laid out in a temporary directory below the
build tree:

    <app>/bin/<program>        a copy of build/linux/tether or of launch_main
    <app>/bin/<program>.ini    when an INI text is given
    <app>/jre -> JDK           when the runtime is found through the jre link

or, for a runtime found through the environment, no jre link and JAVA_HOME
set for the run. Runs get an environment without the variables that would
change what the runtime or the launcher does (JAVA_HOME, CLASSPATH, the
JVM's option variables, _JAVA_LAUNCHER_DEBUG) unless a test sets them.
"""

import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import proc

BUILD = pathlib.Path(os.environ["TETHER_BUILD"]).resolve()
SOURCE = pathlib.Path(os.environ["TETHER_SOURCE"]).resolve()
JDK = pathlib.Path(os.environ.get("TETHER_JDK", "/usr/lib/jvm/java-17-openjdk-amd64"))
PROBES = pathlib.Path(os.environ.get("TETHER_PROBES", BUILD / "tests" / "integration" / "probes"))
PROBE_CLASSES = PROBES / "classes"
ECHO_CLASSES = pathlib.Path(os.environ.get("TETHER_ECHO_CLASSES", BUILD / "examples" / "echo" / "classes"))
SCRATCH = BUILD / "tests" / "integration" / "scratch"

PROGRAMS = {"tether": BUILD / "tether", "launch_main": BUILD / "tests" / "launch_main"}

# Variables of the caller's environment that would change a run.
CLEARED = ("JAVA_HOME", "CLASSPATH", "_JAVA_LAUNCHER_DEBUG", "JAVA_TOOL_OPTIONS",
           "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS")

DEFAULT_RUNTIME = pathlib.Path("/usr/lib/jvm/default-java")


def base_environment(**overrides):
    env = {k: v for k, v in os.environ.items() if k not in CLEARED}
    env["LC_ALL"] = "C.UTF-8"
    for key, value in overrides.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = str(value)
    return env


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop_trace_line(port):
    """The stop request's trace line on this little-endian machine."""
    swapped = ((port & 0xff) << 8) | ((port >> 8) & 0xff)
    return f"{port:x} 100007f {swapped:x} \n"


def ini_text(service, params):
    """An INI file: the [service] keys as given, then [java] with params."""
    lines = ["[service]"]
    lines += [f"{key}={value}" for key, value in service.items()]
    lines += ["", "[java]", f"params={len(params)}"]
    lines += [f"param{i:02d}={value}" for i, value in enumerate(params)]
    return "\n".join(lines) + "\n"


def make_mirror(root, kind="server", xusage=None):
    """A runtime home that holds only links to the real runtime's two
    libraries (the virtual machine finds its real home through the link),
    and an Xusage.txt beside the library when given."""
    root = pathlib.Path(root)
    (root / "lib" / kind).mkdir(parents=True)
    (root / "lib" / "libjava.so").symlink_to(JDK / "lib" / "libjava.so")
    (root / "lib" / kind / "libjvm.so").symlink_to(JDK / "lib" / "server" / "libjvm.so")
    if xusage is not None:
        (root / "lib" / kind / "Xusage.txt").write_bytes(xusage)
    return root


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return f"Result(rc={self.returncode}, stdout={self.stdout!r}, stderr={self.stderr!r})"


class AppDir:
    """One application directory; see the module's text for its layout.

    runtime: "jre" for the jre link to the JDK, a path for a jre link to
    that directory, or None for no link.
    """

    def __init__(self, root, program="launch_main", runtime="jre", ini=None):
        self.root = pathlib.Path(root)
        self.bin = self.root / "bin"
        self.bin.mkdir(parents=True, exist_ok=True)
        self.program = self.bin / program
        shutil.copy(PROGRAMS[program], self.program)
        if runtime is not None:
            target = JDK if runtime == "jre" else pathlib.Path(runtime)
            (self.root / "jre").symlink_to(target)
        if ini is not None:
            self.write_ini(ini)

    @property
    def runtime_home(self):
        """The runtime home as the launcher composes it: through the link."""
        return pathlib.Path(os.path.realpath(self.root)) / "jre"

    @property
    def ini_path(self):
        return self.bin / (self.program.name + ".ini")

    def write_ini(self, text):
        self.ini_path.write_text(text)

    def run(self, *args, env=None, cwd=None, timeout=60):
        done = subprocess.run([str(self.program), *map(str, args)], env=env or base_environment(),
                              cwd=cwd or self.root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return Result(done.returncode, done.stdout.decode("utf-8", "replace"),
                      done.stderr.decode("utf-8", "replace"))

    def start(self, *args, env=None, cwd=None, stdout=subprocess.PIPE):
        popen = subprocess.Popen([str(self.program), *map(str, args)], env=env or base_environment(),
                                 cwd=cwd or self.root, stdin=subprocess.DEVNULL,
                                 stdout=stdout, stderr=subprocess.PIPE)
        if stdout is not subprocess.PIPE:
            return popen
        return proc.RunningProgram(popen)


class TestCase(unittest.TestCase):
    """Gives each test a scratch directory below the build tree, removed
    after a passing test and kept after a failing one."""

    def setUp(self):
        SCRATCH.mkdir(parents=True, exist_ok=True)
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix=self.id().rsplit(".", 1)[-1] + "-",
                                                     dir=SCRATCH))
        self._programs = []
        self.addCleanup(self._clean_up)

    def _clean_up(self):
        for program in self._programs:
            program.kill()
        if not self._failed():
            shutil.rmtree(self.scratch, ignore_errors=True)

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in result.failures + result.errors)

    def app(self, name="app", **kwargs):
        return AppDir(self.scratch / name, **kwargs)

    def started(self, program):
        """Kills the program at the end of the test if it still runs."""
        self._programs.append(program)
        return program


def wait_for_line(program, predicate, timeout=30):
    """Waits for a line of a proc.RunningProgram as its wait_for does, but
    gives up as soon as the program has ended without printing it."""
    deadline = time.monotonic() + timeout
    while True:
        ended = program.popen.poll() is not None and not any(t.is_alive() for t in program.threads)
        try:
            return program.wait_for(predicate, timeout=0.2)
        except TimeoutError:
            if ended or time.monotonic() > deadline:
                raise TimeoutError(f"no such line (exit code {program.popen.poll()}); "
                                   f"out={program.out()!r} err={program.err()!r}") from None


def wait_for_text(program, text, timeout=30):
    return wait_for_line(program, lambda stream, line: text in line, timeout)


def wait_until(predicate, timeout=30, step=0.02):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise TimeoutError("condition not met in time")
        time.sleep(step)


def main():
    unittest.main(verbosity=2)

