"""Where tether creates or appends to a file, a link planted at its name is
not followed: file_probe makes and opens files through the seam, with links
at the names. Linux: every link at a file's name is refused (O_NOFOLLOW),
its target unchanged and nothing created. Windows under Wine: a Unix link to
a folder shows as a reparse point, which a folder made in its place refuses;
Wine follows a Unix link to a file without showing a reparse point, and
makes none of its own, so the files' refusal is not seen here. The
descriptor that what tether makes gets is read back in memory."""

import os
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


@only("windows")
def test_what_tether_makes_lets_in_only_the_system_the_administrators_and_its_user(host):
    """Wine keeps no descriptor on a file or folder: the one the seam gives
    them is built and read back in memory."""
    result = host.run(host.program("security_probe"))
    assert (result.returncode, result.stderr) == (0, ""), result
    lines = result.stdout.replace("\r\n", "\n").splitlines()
    expected = []
    for kind, inherit in (("folder", "0x3"), ("file", "0x0")):
        expected.append(f"{kind}: protected, 3 entries")
        expected += [f"{kind}: allow 0x1f01ff inherit {inherit} {whose}"
                     for whose in ("SYSTEM", "Administrators", "user")]
    assert lines == expected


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
