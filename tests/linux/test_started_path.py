"""The program's path is the one it was started by: started through a
symbolic link it reads the INI file beside the link and takes the
application home above the link, so that one installed copy serves many
applications. A copy and a hard link read the INI file beside themselves;
the target, started by its own path, reads the one beside it."""

import os
import shutil

import pytest

from support import build, proc
from support.build import PROBE_CLASSES
from support.ini import ini_text
from support.system import clean_environment

# No systemd runs on the machine the suites run on: -remove fails at once.
REMOVE_LINE = "Removing a service needs a service manager: none runs on this system."


def installed(scratch):
    """One installed copy with an INI file of its own beside it, and an
    application's bin folder."""
    target = scratch / "usr" / "lib" / "tether" / "tether"
    target.parent.mkdir(parents=True)
    shutil.copy(build.BUILD / "tether", target)
    target.with_name("tether.ini").write_text("[service]\nappname=target\n")
    bin_dir = scratch / "srv" / "japp" / "bin"
    bin_dir.mkdir(parents=True)
    return target, bin_dir


def link(bin_dir, target):
    (bin_dir / "japp").symlink_to(target)


def relative_link(bin_dir, target):
    (bin_dir / "japp").symlink_to(os.path.relpath(target, bin_dir))


def link_to_link(bin_dir, target):
    (bin_dir / "middle").symlink_to(target)
    (bin_dir / "japp").symlink_to(bin_dir / "middle")


def hard_link(bin_dir, target):
    os.link(target, bin_dir / "japp")


def copy(bin_dir, target):
    shutil.copy(target, bin_dir / "japp")


# name, how the program gets into bin, INI beside it, how it is started
# (argv[0], working directory: "bin" or the scratch folder, PATH: bin or
# not), the INI file it must read and the appname it must show.
CASES = [
    ("link, INI beside it", link, True, "absolute", "japp", "japp"),
    ("link, INI only beside the target: the link's path, defaults", link, False, "absolute",
     "japp", "appname"),
    ("relative link", relative_link, True, "absolute", "japp", "japp"),
    ("link to a link: the one started", link_to_link, True, "absolute", "japp", "japp"),
    ("link started as ./japp", link, True, "dot", "japp", "japp"),
    ("link started as bin/japp from the home", link, True, "relative", "japp", "japp"),
    ("link found on PATH", link, True, "path", "japp", "japp"),
    ("link started as bin/./japp, the home still above bin", link, True, "dotted", "japp", "japp"),
    ("link started as bin//japp", link, True, "doubled", "japp", "japp"),
    ("link through a linked folder: the folder as started", link, True, "alias", "japp", "japp"),
    ("hard link", hard_link, True, "absolute", "japp", "japp"),
    ("copy", copy, True, "absolute", "japp", "japp"),
    ("the target started by its own path", link, True, "target", "tether", "target"),
]


def start_line(scratch, bin_dir, target, how):
    """argv, working directory, PATH, and the program's path as started."""
    exe = bin_dir / "japp"
    if how == "absolute":
        return [exe], scratch, None, exe
    if how == "dot":
        return ["./japp"], bin_dir, None, exe
    if how == "relative":
        return ["bin/japp"], bin_dir.parent, None, exe
    if how == "dotted":
        return ["bin/./japp"], bin_dir.parent, None, exe
    if how == "doubled":
        return [f"{bin_dir.parent}//bin//japp"], scratch, None, exe
    if how == "path":
        return ["japp"], scratch, str(bin_dir), exe
    if how == "alias":
        alias = scratch / "alias"
        alias.symlink_to(bin_dir.parent)
        return [alias / "bin" / "japp"], scratch, None, alias / "bin" / "japp"
    return [target], scratch, None, target


@pytest.mark.parametrize("name, place, ini, how, ini_name, appname", CASES,
                         ids=[case[0] for case in CASES])
def test_the_ini_file_lies_beside_the_path_started(scratch, name, place, ini, how, ini_name, appname):
    target, bin_dir = installed(scratch)
    place(bin_dir, target)
    if ini:
        (bin_dir / "japp.ini").write_text("[service]\nappname=japp\n")
    argv, cwd, path, started = start_line(scratch, bin_dir, target, how)
    env = clean_environment(PATH=path) if path else clean_environment()
    result = proc.run([*argv, "-remove"], env=env, cwd=cwd)
    lines = result.stdout.splitlines()
    assert lines[0] == str(started.with_name(ini_name + ".ini"))
    assert lines[1] == f"appname={appname}"
    assert lines[-1] == REMOVE_LINE
    # No service manager to remove from here: the command failed, and says so.
    assert (result.stderr, result.returncode) == ("", 1)


@pytest.mark.parametrize("started", ["bin/japp", "./bin/./japp", "bin//japp"])
def test_the_application_home_lies_above_the_link(scratch, started):
    """The runtime in the link's application home (its jre folder) runs
    the application; there is none near the installed copy."""
    target, bin_dir = installed(scratch)
    link(bin_dir, target)
    (bin_dir.parent / "jre").symlink_to(build.JDK)
    params = ["-Xrs", "-cp", str(PROBE_CLASSES), "probe.PrintArgs", "linked"]
    (bin_dir / "japp.ini").write_text(ini_text({"displayname": "Linked"}, params))
    result = proc.run([started, "-debug"], env=clean_environment(), cwd=bin_dir.parent)
    assert "Debugging Linked.\n" in result.stdout
    assert result.stdout.endswith("argc=1\narg[0]=<linked>\n"), result
    assert (result.stderr, result.returncode) == ("", 0)
