"""The release that scripts/release made in build/release: the archives'
file lists, the version resource under Wine, the Debian package's control
data and contents, lintian, the packaged program's -version, that the
example INI shows every key of the README's INI reference, that a second
build in another folder gives the same bytes, and that a changed work tree
says so in every artifact.

    scripts/release && TETHER_BUILD=build/windows PYTHONPATH=tests \\
        python3 -m pytest tests/release

TETHER_BUILD names the Windows build tree, whose fileversion.exe and Wine
template prefix are used.
"""

import filecmp
import gzip
import io
import os
import re
import shutil
import struct
import subprocess
import tarfile
import time
import zipfile

import pytest

from support import build, wine
from support.system import clean_environment

RELEASE = build.SOURCE / "build" / "release"
FILEVERSION = build.PROGRAMS / "fileversion.exe"


def git(*args, cwd=build.SOURCE):
    return subprocess.run(["git", *args], cwd=cwd, capture_output=True, text=True, check=True).stdout


def project_version(source=build.SOURCE):
    text = (source / "CMakeLists.txt").read_text()
    return re.search(r"project\(tether VERSION (\d+\.\d+\.\d+)", text).group(1)


VERSION = project_version()
TEXT = VERSION + ("-dirty" if git("status", "--porcelain", "--untracked-files=no") else "")
DEB_VERSION = TEXT.replace("-", "+")
EPOCH = int(git("log", "-1", "--format=%ct"))
ZIPS = {"x64": f"tether-{TEXT}-windows-x64.zip", "x86": f"tether-{TEXT}-windows-x86.zip"}
DEB = f"tether_{DEB_VERSION}_amd64.deb"
# The PE header's machine field.
MACHINES = {"x64": 0x8664, "x86": 0x14C}


def test_the_release_holds_the_three_artifacts():
    assert sorted(os.listdir(RELEASE)) == sorted([*ZIPS.values(), DEB])


def pe_header(data):
    """Machine and link time stamp of a PE file."""
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[offset:offset + 4] == b"PE\0\0"
    machine, _, stamp = struct.unpack_from("<HHI", data, offset + 4)
    return machine, stamp


@pytest.mark.parametrize("arch", ZIPS)
def test_each_zip_holds_the_program_the_example_the_walk_through_and_the_licence(arch):
    with zipfile.ZipFile(RELEASE / ZIPS[arch]) as archive:
        entries = archive.infolist()
        assert [entry.filename for entry in entries] == ["LICENSE.txt", "README.txt", "tether.exe",
                                                         "tether.ini"]
        # The commit's time, in the zip's two-second steps.
        commit = time.gmtime(EPOCH - EPOCH % 2)[:6]
        assert [entry.date_time for entry in entries] == [commit] * 4
        assert [entry.external_attr >> 16 for entry in entries] == [0o100644, 0o100644, 0o100755,
                                                                    0o100644]
        files = {entry.filename: archive.read(entry) for entry in entries}
    assert pe_header(files["tether.exe"]) == (MACHINES[arch], 0)
    assert files["LICENSE.txt"].startswith(b"\r\n                                 Apache License\r\n")
    readme = files["README.txt"].decode()
    assert readme.startswith("## Download and deploy on Windows\r\n")
    for title in ("Commands", "Running a Java application as a Windows service", "The INI file"):
        assert f"\r\n## {title}\r\n" in readme
    assert "\n" not in readme.replace("\r\n", "")
    ini = files["tether.ini"].decode()
    for key in ("appname", "servicename", "displayname", "stopport", "params", "param00"):
        assert re.search(rf"^{key}=", ini, re.M), key
    assert "param03=C:\\japp\\japp.jar\r\n" in ini


def reference_keys():
    """The keys of the README's INI reference, each with its section."""
    readme = (build.SOURCE / "README.md").read_text()
    return re.findall(r"^\| `(service|java)` \| `(\w+)` \|", readme, re.M)


def example_inis():
    with zipfile.ZipFile(RELEASE / ZIPS["x64"]) as archive:
        yield "zip", archive.read("tether.ini").decode().replace("\r\n", "\n")
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", RELEASE / DEB], capture_output=True,
                             check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as tar:
        member = tar.extractfile("./usr/share/doc/tether/examples/tether.ini")
        yield "package", member.read().decode()


def test_the_example_ini_shows_every_key_of_the_reference():
    keys = reference_keys()
    assert len(keys) > 10, keys
    for where, ini in example_inis():
        sections = re.split(r"^\[(\w+)\]$", ini, flags=re.M)
        by_section = dict(zip(sections[1::2], sections[2::2]))
        missing = [(section, key) for section, key in keys
                   if not re.search(rf"^;?{key}=", by_section.get(section, ""), re.M)]
        assert missing == [], where
        assert "env" in by_section, where


@pytest.fixture(scope="module")
def session():
    running = wine.Session("release").start()
    yield running
    running.stop()


@pytest.mark.parametrize("arch", ZIPS)
def test_the_version_resource_reads_back_under_wine(session, scratch, arch):
    with zipfile.ZipFile(RELEASE / ZIPS[arch]) as archive:
        archive.extract("tether.exe", scratch)
    result = session.run(FILEVERSION, scratch / "tether.exe")
    assert result.returncode == 0, result
    fields = dict(line.split("=", 1) for line in result.stdout.splitlines())
    assert {key: fields.get(key) for key in ("FILEVERSION", "PRODUCTVERSION", "FileVersion",
                                             "ProductVersion", "ProductName", "OriginalFilename")} == {
        "FILEVERSION": VERSION + ".0", "PRODUCTVERSION": VERSION + ".0", "FileVersion": TEXT,
        "ProductVersion": TEXT, "ProductName": "tether", "OriginalFilename": "tether.exe"}
    assert fields["FileDescription"].startswith("tether: ")


def test_the_64_bit_program_prints_its_version_under_wine(session, scratch):
    with zipfile.ZipFile(RELEASE / ZIPS["x64"]) as archive:
        archive.extract("tether.exe", scratch)
    result = session.run(scratch / "tether.exe", "-version")
    assert (result.stdout, result.stderr, result.returncode) == (f"tether {TEXT} (64-bit)\n", "", 0)


def deb_field(name):
    return subprocess.run(["dpkg-deb", "-f", RELEASE / DEB, name], capture_output=True, text=True,
                          check=True).stdout.rstrip("\n")


def test_the_package_control_data():
    expected = {"Package": "tether", "Version": DEB_VERSION, "Architecture": "amd64",
                "Section": "admin", "Priority": "optional",
                "Maintainer": "The tether project <tether@example.org>",
                "Recommends": "default-jre-headless | java17-runtime-headless"}
    assert {name: deb_field(name) for name in expected} == expected
    assert re.fullmatch(r"libc6 \(>= [0-9.]+\)", deb_field("Depends"))
    description = deb_field("Description").splitlines()
    assert description[0] == "runs a Java application as a service inside its own process"
    assert all(line.startswith(" ") for line in description[1:]) and len(description) > 2


PACKAGE_FILES = [
    ("drwxr-xr-x", "./usr/"),
    ("drwxr-xr-x", "./usr/lib/"),
    ("drwxr-xr-x", "./usr/lib/tether/"),
    ("-rwxr-xr-x", "./usr/lib/tether/tether"),
    ("drwxr-xr-x", "./usr/share/"),
    ("drwxr-xr-x", "./usr/share/doc/"),
    ("drwxr-xr-x", "./usr/share/doc/tether/"),
    ("-rw-r--r--", "./usr/share/doc/tether/README"),
    ("-rw-r--r--", "./usr/share/doc/tether/changelog.gz"),
    ("-rw-r--r--", "./usr/share/doc/tether/copyright"),
    ("drwxr-xr-x", "./usr/share/doc/tether/examples/"),
    ("-rw-r--r--", "./usr/share/doc/tether/examples/tether.ini"),
    ("drwxr-xr-x", "./usr/share/man/"),
    ("drwxr-xr-x", "./usr/share/man/man8/"),
    ("-rw-r--r--", "./usr/share/man/man8/tether.8.gz"),
]


def test_the_package_contents_modes_owners_and_times():
    listing = subprocess.run(["dpkg-deb", "-c", RELEASE / DEB], capture_output=True, text=True,
                             check=True, env=clean_environment(TZ="UTC")).stdout.splitlines()
    stamp = time.strftime("%Y-%m-%d %H:%M", time.gmtime(EPOCH))
    rows = [line.split() for line in listing]
    assert [(row[0], row[-1]) for row in rows] == PACKAGE_FILES
    assert {row[1] for row in rows} == {"root/root"}
    assert {f"{row[3]} {row[4]}" for row in rows} == {stamp}


def test_lintian_reports_no_error_and_no_warning():
    done = subprocess.run(["lintian", "--fail-on", "error,warning", RELEASE / DEB],
                          capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert (done.returncode, lines) == (0, [])


def test_the_packaged_program_prints_its_version_and_reads_the_ini_beside_a_link(scratch):
    subprocess.run(["dpkg-deb", "-x", RELEASE / DEB, scratch / "root"], check=True)
    program = scratch / "root" / "usr" / "lib" / "tether" / "tether"
    done = subprocess.run([program, "-version"], capture_output=True, text=True,
                          env=clean_environment())
    assert (done.stdout, done.stderr, done.returncode) == (f"tether {TEXT}\n", "", 0)
    link = scratch / "srv" / "japp" / "bin" / "japp"
    link.parent.mkdir(parents=True)
    link.symlink_to(program)
    done = subprocess.run([link, "-remove"], capture_output=True, text=True, env=clean_environment())
    assert done.stdout.splitlines()[0] == f"{link}.ini"


def test_a_second_build_in_another_folder_gives_the_same_bytes(scratch):
    """From a copy of the tracked files, with the file times of now."""
    subprocess.run([build.SOURCE / "scripts" / "release", "--fresh", scratch], check=True,
                   stdout=subprocess.DEVNULL)
    second = scratch / "release"
    assert sorted(os.listdir(second)) == sorted(os.listdir(RELEASE))
    different = [name for name in os.listdir(RELEASE)
                 if not filecmp.cmp(RELEASE / name, second / name, shallow=False)]
    assert different == []


def test_a_changed_work_tree_says_dirty_in_every_artifact(session, scratch):
    """A clone of the commit, built for Linux and Windows; then one tracked
    file changed and both built again without configuring again: the
    program's version, the package's name, version and changelog, the
    zip's name and the version resource all say so."""
    clone = scratch / "clone"
    subprocess.run(["git", "clone", "-q", "--no-checkout", build.SOURCE, clone], check=True)
    git("checkout", "-q", git("rev-parse", "HEAD").strip(), cwd=clone)
    presets = ("linux", "windows")

    def built():
        for preset in presets:
            subprocess.run(["cmake", "--build", "--preset", preset], cwd=clone, check=True,
                           stdout=subprocess.DEVNULL)
        return subprocess.run([clone / "build" / "linux" / "tether", "-version"],
                              capture_output=True, text=True, check=True).stdout

    for preset in presets:
        subprocess.run(["cmake", "--preset", preset, "-DTETHER_TESTS=OFF"], cwd=clone, check=True,
                       stdout=subprocess.DEVNULL)
    assert built() == f"tether {VERSION}\n"
    with open(clone / "README.md", "a") as readme:
        readme.write("\nA local change.\n")
    assert built() == f"tether {VERSION}-dirty\n"
    for preset in presets:
        binary = clone / "build" / preset
        subprocess.run(["cpack", "-B", binary / "package"], cwd=binary, check=True,
                       stdout=subprocess.DEVNULL)
    package = clone / "build" / "linux" / "package" / f"tether_{VERSION}+dirty_amd64.deb"
    assert subprocess.run(["dpkg-deb", "-f", package, "Version"], capture_output=True, text=True,
                          check=True).stdout == f"{VERSION}+dirty\n"
    subprocess.run(["dpkg-deb", "-x", package, scratch / "root"], check=True)
    with gzip.open(scratch / "root" / "usr" / "share" / "doc" / "tether" / "changelog.gz", "rt") as log:
        assert log.readline().startswith(f"tether ({VERSION}+dirty) "), log
    archive = clone / "build" / "windows" / "package" / f"tether-{VERSION}-dirty-windows-x64.zip"
    with zipfile.ZipFile(archive) as opened:
        opened.extract("tether.exe", scratch)
    result = session.run(FILEVERSION, scratch / "tether.exe")
    fields = dict(line.split("=", 1) for line in result.stdout.splitlines())
    assert (fields["FileVersion"], fields["ProductVersion"]) == (f"{VERSION}-dirty",) * 2, result
