"""A service's output capture on Linux, with the real runtime, through
capture_main: the launcher runs inside the capture as in a service, and the
process ends as soon as the logs hold everything, as a service reports
stopped. Threads of the application write through System.out and
System.err at once; every line must be in the logs once, whole, and in each
thread's order, across the rotated files."""

import os
import re

import pytest

from support.build import PROBE_CLASSES

MIB = 1024 * 1024


def logs(folder, kind):
    """The stream's files, the oldest first, and all their lines."""
    older = sorted(folder.glob(f"capture_main.{kind}.*.log"),
                   key=lambda path: -int(path.name.split(".")[2]))
    files = [*older, folder / f"capture_main.{kind}.log"]
    data = b"".join(path.read_bytes() for path in files)
    assert data.endswith(b"\n")
    return files, data[:-1].split(b"\n")


def check_stream(lines, kind, threads, count):
    ours = [line for line in lines if line.startswith(kind.encode() + b" ")]
    seen = {thread: [] for thread in range(threads)}
    for line in ours:
        match = re.fullmatch(rb"(\w+) (\d+) (\d+) \.+", line)
        assert match and len(line) == 99, line[:60]
        seen[int(match.group(2))].append(int(match.group(3)))
    for thread in range(threads):
        assert seen[thread] == list(range(count)), f"{kind} thread {thread}"


CASES = [
    # threads, lines each, logsize MiB, logkeep
    (1, 1000, "0", "0"),
    (4, 20000, "1", "20"),
    (8, 5000, "1", "50"),
]


@pytest.mark.parametrize("threads, count, size, keep", CASES)
def test_every_line_is_in_the_logs_once_and_whole(app, tmp_path, threads, count, size, keep):
    app_dir = app("capture", program="capture_main")
    folder = tmp_path / "logs"
    folder.mkdir()
    result = app_dir.run(str(folder), size, keep, "-Xrs", "-cp", str(PROBE_CLASSES),
                         "probe.Chatter", str(threads), str(count), timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    out_files, out = logs(folder, "out")
    err_files, err = logs(folder, "err")
    check_stream(out, "out", threads, count)
    check_stream(err, "err", threads, count)
    # tether's own lines, through the C runtime, around the application's.
    assert out[0] == b"capture_main: captured"
    assert out[-2:] == [b"chatter done", b"capture_main: the launcher returned 0"]
    expected_bytes = threads * count * 100
    if size != "0":
        assert len(out_files) >= expected_bytes // MIB, out_files
        for path in out_files[:-1]:
            assert path.stat().st_size >= MIB, path
    else:
        assert len(out_files) == 1


def test_an_unwritable_log_folder_leaves_the_output_where_it_was(app, tmp_path):
    app_dir = app("nolog", program="capture_main")
    result = app_dir.run(str(tmp_path / "no such folder"), "1", "1", "-Xrs", "-cp",
                         str(PROBE_CLASSES), "probe.Chatter", "1", "3")
    assert result.returncode == 0
    assert result.stdout.startswith("capture_main: captured\nout 0 0 ")
    assert result.stdout.endswith("chatter done\ncapture_main: the launcher returned 0\n")
    assert result.stderr.count("\n") == 3


@pytest.mark.parametrize("stream", ["out", "err"])
@pytest.mark.parametrize("dangling", [False, True])
def test_a_link_at_a_logs_name_is_not_followed(app, tmp_path, stream, dangling):
    app_dir = app(f"link{stream}{int(dangling)}", program="capture_main")
    folder = tmp_path / "logs"
    folder.mkdir()
    target = tmp_path / "target"
    if not dangling:
        target.write_text("kept\n")
    (folder / f"capture_main.{stream}.log").symlink_to(target)
    result = app_dir.run(str(folder), "1", "1", "-Xrs", "-cp", str(PROBE_CLASSES),
                         "probe.Chatter", "1", "3")
    assert result.returncode == 0, result
    # Nothing captured: the output stays on the process's own streams.
    assert result.stdout.startswith("capture_main: captured\nout 0 0 "), result
    assert result.stdout.endswith("chatter done\ncapture_main: the launcher returned 0\n")
    if dangling:
        assert not os.path.lexists(target)
    else:
        assert target.read_text() == "kept\n"
    assert (folder / f"capture_main.{stream}.log").is_symlink()
