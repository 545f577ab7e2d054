"""The application layout on either system: a copy of a built program in
<root>/bin, its INI file beside it, and on Linux the runtime it finds:

    <app>/bin/<program>        a copy of tether or of launch_main
    <app>/bin/<program>.ini    when an INI text is given
    <app>/jre -> JDK           when the runtime is found through the jre link

or, for a runtime found through the environment, no jre link and JAVA_HOME
set for the run.
"""

import os
import pathlib
import shutil
import subprocess

from support import build, proc
from support.system import clean_environment

PROGRAMS = {"tether": build.BUILD / "tether", "launch_main": build.PROGRAMS / "launch_main",
            "capture_main": build.PROGRAMS / "capture_main"}
DEFAULT_RUNTIME = pathlib.Path("/usr/lib/jvm/default-java")


def install(bin_dir, program, name, ini=None, newline="\n"):
    """program copied to bin_dir/name, with the INI text beside it if any
    (its lines ended with newline, as the system's own files are)."""
    bin_dir = pathlib.Path(bin_dir)
    bin_dir.mkdir(parents=True, exist_ok=True)
    exe = bin_dir / name
    shutil.copy(program, exe)
    if ini is not None:
        ini_path = exe.with_suffix(".ini") if exe.suffix else exe.with_name(exe.name + ".ini")
        ini_path.write_bytes(ini.replace("\n", newline).encode())
    return exe


def populate(root, files):
    """Files below root, by relative path: "" an empty marker, "dir" a
    folder, a pathlib.Path a copy of that file, other text that text."""
    root = pathlib.Path(root)
    for relative, content in files.items():
        path = root / relative
        if content == "dir":
            path.mkdir(parents=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, pathlib.Path):
            shutil.copy(content, path)
        else:
            path.write_text(content)
    return root


def make_mirror(root, kind="server", xusage=None):
    """A runtime home that holds only links to the real runtime's two
    libraries (the virtual machine finds its real home through the link),
    and an Xusage.txt beside the library when given."""
    root = pathlib.Path(root)
    (root / "lib" / kind).mkdir(parents=True)
    (root / "lib" / "libjava.so").symlink_to(build.JDK / "lib" / "libjava.so")
    (root / "lib" / kind / "libjvm.so").symlink_to(build.JDK / "lib" / "server" / "libjvm.so")
    if xusage is not None:
        (root / "lib" / kind / "Xusage.txt").write_bytes(xusage)
    return root


class AppDir:
    """One Linux application directory; see the module's text.

    runtime: "jre" for the jre link to the JDK, a path for a jre link to
    that directory, or None for no link.
    """

    def __init__(self, root, program="launch_main", runtime="jre", ini=None):
        self.root = pathlib.Path(root)
        self.bin = self.root / "bin"
        self.program = install(self.bin, PROGRAMS[program], program)
        if runtime is not None:
            target = build.JDK if runtime == "jre" else pathlib.Path(runtime)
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
        return proc.run([self.program, *args], env=env or clean_environment(),
                        cwd=cwd or self.root, timeout=timeout)

    def start(self, *args, env=None, cwd=None, stdout=subprocess.PIPE):
        popen = subprocess.Popen([str(self.program), *map(str, args)], env=env or clean_environment(),
                                 cwd=cwd or self.root, stdin=subprocess.DEVNULL,
                                 stdout=stdout, stderr=subprocess.PIPE,
                                 preexec_fn=proc.default_signals)
        if stdout is not subprocess.PIPE:
            return popen
        return proc.RunningProgram(popen)

