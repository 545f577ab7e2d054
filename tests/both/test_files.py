"""Where tether creates or appends to a file, a link planted at its name is
not followed: file_probe makes and opens files through the seam, with links
at the names. Linux: every link at a file's name is refused (O_NOFOLLOW),
its target unchanged and nothing created. Windows under Wine: a Unix link to
a folder shows as a reparse point, which a folder made in its place refuses;
Wine follows a Unix link to a file without showing a reparse point, and
makes none of its own, so the files' refusal is not seen here. The
descriptor that what tether makes gets is read back in memory."""

import hashlib
import os
import struct
import subprocess

import pytest

from support.driver import only
from support.system import unshare_works

ELOOP = 40
EEXIST = 17
ENOSPC = 28
ERROR_STOPPED_ON_SYMLINK = 681


def probe(host, *steps):
    result = host.run(host.program("file_probe"), *[host.shown(step) if os.path.isabs(str(step))
                                                     else step for step in steps])
    assert result.returncode == 0 and result.stderr == "", result
    return result.stdout.replace("\r\n", "\n").splitlines()


def test_files_and_folders_are_made_where_no_link_stands(host, scratch):
    folder = scratch / "made"
    assert probe(host, "mkdir", folder, "create", folder / "new", "append", folder / "log",
                 "append", folder / "log", "lock", folder / "lock", "mkdir", folder) == [
        "mkdir ok", "create ok", "append ok", "append ok", "lock ok", "mkdir ok"]
    assert (folder / "new").read_text() == "file_probe\n"
    assert (folder / "log").read_text().replace("\r\n", "\n") == "file_probe\n" * 2


@only("linux")
@pytest.mark.parametrize("dangling", [False, True], ids=["to a file", "dangling"])
def test_a_link_at_a_files_name_is_not_followed(host, scratch, dangling):
    target = scratch / "target"
    if not dangling:
        target.write_text("kept\n")
    rows = [("create", EEXIST), ("append", ELOOP), ("lock", ELOOP)]
    for step, code in rows:
        link = scratch / f"{step}.link"
        link.symlink_to(target)
        assert probe(host, step, link) == [f"{step} failed {code}"], step
        assert link.is_symlink()
    if dangling:
        assert not os.path.lexists(target)
    else:
        assert target.read_text() == "kept\n"


def service_sid(name):
    """The SID Windows gives the service: the SHA-1 of its name in capitals,
    as UTF-16LE, as five numbers below S-1-5-80."""
    digest = hashlib.sha1(name.upper().encode("utf-16-le")).digest()
    return "S-1-5-80-" + "-".join(str(n) for n in struct.unpack("<5I", digest))


def security_probe(host, *args):
    result = host.run(host.program("security_probe"), *args)
    assert (result.returncode, result.stderr) == (0, ""), result
    return result.stdout.replace("\r\n", "\n").splitlines()


@only("windows")
def test_what_tether_makes_is_the_administrators_and_lets_in_the_service_by_its_own_sid(host):
    """Wine keeps no descriptor on a file or folder: the one the seam gives
    them is built and read back in memory. Wine's user is an administrator,
    whose token may make the administrators the owner; the service's own
    SID stays when -update changes its account."""
    expected = []
    for kind, inherit in (("folder", "0x3"), ("file", "0x0")):
        expected += [f"{kind}: owner Administrators", f"{kind}: protected, 4 entries"]
        expected += [f"{kind}: allow 0x1f01ff inherit {inherit} {whose}"
                     for whose in ("SYSTEM", "Administrators", "user", "service")]
    assert security_probe(host, "JApp") == expected


@only("windows")
def test_a_services_sid_is_the_one_windows_gives_it(host):
    names = ["TrustedInstaller", "JApp", "japp", "my.Service_1"]
    # TrustedInstaller's as every Windows shows it; a name's case does not count.
    assert security_probe(host, "sid", *names) == [
        "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
        service_sid("JApp"), service_sid("JApp"), service_sid("MY.SERVICE_1")]


@only("windows")
def test_a_descriptor_is_trusted_only_when_its_owner_is_and_nobody_else_may_change_it(host):
    """Descriptors as Windows gives them, judged in memory; {user} and
    {service} stand for the process's user and the service's SID."""
    full = "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
    rows = [
        # owner
        ("O:SYD:P" + full, "owner trusted, only trusted write"),
        ("O:BAD:P" + full, "owner trusted, only trusted write"),
        ("O:{user}D:P" + full, "owner trusted, only trusted write"),
        ("O:{service}D:P(A;;FA;;;{service})", "owner trusted, only trusted write"),
        ("O:S-1-5-21-1-2-3-1001D:P" + full, "owner untrusted, only trusted write"),
        ("O:S-1-5-19D:P" + full, "owner untrusted, only trusted write"),
        ("D:P" + full, "owner untrusted, only trusted write"),
        # no list lets everyone in; an empty one nobody
        ("O:BA", "owner trusted, others write"),
        ("O:BAD:P", "owner trusted, only trusted write"),
        # a subfolder made below C:\ProgramData: Users may add files and folders
        ("O:BAD:" + full + "(A;OICI;0x1200a9;;;BU)(A;CI;0x6;;;BU)", "owner trusted, others write"),
        # below C:\: Authenticated Users may change what is made in it
        ("O:BAD:" + full + "(A;OICIIO;SDGXGWGR;;;AU)", "owner trusted, others write"),
        # reading, running and listing are no change
        ("O:BAD:" + full + "(A;OICI;0x1200a9;;;WD)(A;;FR;;;BU)", "owner trusted, only trusted write"),
        # each changing right alone, for a user of the machine
        *[("O:BAD:" + full + f"(A;;{mask};;;BU)", "owner trusted, others write")
          for mask in ("0x2", "0x4", "0x40", "WD", "WO", "GW", "GA")],
        # deleting the object itself, or its attributes: no change of what it holds
        ("O:BAD:" + full + "(A;;0x10100;;;BU)", "owner trusted, only trusted write"),
        # the maker's and the owner's entries stand for trusted accounts here
        ("O:BAD:" + full + "(A;OICIIO;FA;;;CO)(A;OICIIO;FA;;;CG)(A;;FA;;;OW)",
         "owner trusted, only trusted write"),
        # a deny entry takes nothing away from an allow entry's judgement
        ("O:BAD:" + full + "(D;;FA;;;BU)(A;;FA;;;BU)", "owner trusted, others write"),
        ("O:BAD:" + full + "(D;;FA;;;BU)", "owner trusted, only trusted write"),
    ]
    lines = security_probe(host, "judge", "JApp", *[row[0] for row in rows])
    assert len(lines) == len(rows), lines
    for (descriptor, expected), line in zip(rows, lines):
        assert line == expected, descriptor


@only("windows")
def test_a_link_in_a_folders_place_is_refused(host, scratch):
    real = scratch / "real"
    real.mkdir()
    link = scratch / "link"
    link.symlink_to(real)
    assert probe(host, "mkdir", link) == [f"mkdir failed {ERROR_STOPPED_ON_SYMLINK}"]
    assert probe(host, "mkdir", real) == ["mkdir ok"]


@only("linux")
@pytest.mark.skipif(not unshare_works(), reason="needs a private mount namespace (unshare -m)")
def test_what_a_full_disk_took_of_a_failed_write_is_cut_off_again(host, scratch):
    folder = scratch / "small"
    folder.mkdir()
    log = folder / "log"
    # A tmpfs of 64 KiB in a mount namespace of its own: the 1 MiB write
    # fills it, then fails.
    script = (f'mount -t tmpfs -o size=64k tmpfs "{folder}" && "$0" append "{log}" fill "{log}" '
              f'append "{log}" && cat "{log}"')
    result = subprocess.run(["unshare", "-m", "sh", "-c", script,
                             str(host.program("file_probe"))], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result
    assert result.stdout == f"append ok\nfill failed {ENOSPC}\nappend ok\n" + "file_probe\n" * 2
