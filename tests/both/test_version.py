"""-version on either build: one line with the release (and the bitness on
Windows), exit status 0, the INI file not read; -version among the params
still reaches the Java runtime; and the Windows version resource as
GetFileVersionInfo reads it."""

import re
import subprocess

import pytest

from support import build, layout, wine
from support.driver import only
from support.ini import ini_text


def release():
    """project(VERSION) of the top CMakeLists.txt."""
    text = (build.SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(tether VERSION (\d+\.\d+\.\d+)", text).group(1)


def version_text():
    """The release, with -dirty when the source tree has uncommitted
    changes, as the build that is tested was made."""
    status = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                            cwd=build.SOURCE, capture_output=True, text=True)
    if status.returncode != 0:
        pytest.skip("the source tree is no git work tree")
    return release() + ("-dirty" if status.stdout else "")


def version_line(host):
    bits = f" ({wine.BITS}-bit)" if host.name == "windows" else ""
    return f"tether {version_text()}{bits}\n"


@pytest.mark.parametrize("args", [
    ["-version"], ["/VERSION"], ["-Version", "-debug", "ignored"],
])
def test_version_prints_one_line_and_exits_0_without_reading_the_ini(host, scratch, args):
    exe = host.install(scratch, "japp", ini_text({"appname": "japp"}, ["-version"]))
    result = host.run(exe, *args)
    assert (result.stdout, result.stderr, result.returncode) == (version_line(host), "", 0)


def test_version_needs_no_ini_file(host, scratch):
    exe = host.install(scratch, "bare")
    result = host.run(exe, "-version")
    assert (result.stdout, result.stderr, result.returncode) == (version_line(host), "", 0)


@pytest.mark.parametrize("word", ["-versions", "-ver", "version"])
def test_near_misses_are_no_version_command(host, scratch, word):
    exe = host.install(scratch, "near", "[service]\nappname=near\n")
    result = host.run(exe, word)
    assert "tether " + release() not in result.stdout
    assert result.stdout.splitlines()[1] == "appname=near"


def test_version_among_the_params_reaches_the_runtime(host, scratch):
    """The launcher's own -version: the runtime's version lines on standard
    error, after the configuration echo and the debug line."""
    exe = host.install(scratch, "rt", ini_text({"displayname": "Runtime"}, ["-Xrs", "-version"]))
    if host.name == "windows":
        layout.populate(exe.parent, {"java.dll": "", "hotspot/jvm.dll": build.PROGRAMS / "jvm.dll"})
        expected = 'java version "1.2.2"\nStandin VM (standin mode)\n'
    else:
        (exe.parent.parent / "jre").symlink_to(build.JDK)
        expected = "java version \""
    result = host.run(exe, "-debug")
    assert "Debugging Runtime.\n" in result.stdout
    assert "tether " + release() not in result.stdout
    assert result.stderr.startswith(expected), result
    assert result.returncode == 0



@only("windows")
def test_the_version_resource_reads_back(host):
    result = host.run(build.PROGRAMS / "fileversion.exe", build.BUILD / "tether.exe")
    assert result.returncode == 0, result
    fields = dict(line.split("=", 1) for line in result.stdout.splitlines())
    assert fields == {
        "FILEVERSION": release() + ".0",
        "PRODUCTVERSION": release() + ".0",
        "FILETYPE": "1",
        "CompanyName": "The tether project",
        "FileDescription": "tether: runs a Java application as a Windows service",
        "FileVersion": version_text(),
        "InternalName": "tether",
        "LegalCopyright": "Apache License 2.0",
        "OriginalFilename": "tether.exe",
        "ProductName": "tether",
        "ProductVersion": version_text(),
    }
