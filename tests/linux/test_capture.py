"""A service's output capture on Linux, with the real runtime, through
capture_main: the launcher runs inside the capture as in a service, and the
process ends as soon as the logs hold everything, as a service reports
stopped. Threads of the application write through System.out and
System.err at once; every line must be in the logs once, whole, and in each
thread's order, across the rotated files."""

import os
import pwd
import re
import socket
import stat
import subprocess

import pytest

from support import proc
from support.build import PROBE_CLASSES
from support.system import clean_environment, unshare_works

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


needs_unshare = pytest.mark.skipif(not unshare_works(),
                                   reason="needs a private mount namespace (unshare -m)")


class Isolated:
    """capture_main in a mount namespace of its own: a /dev of its own whose
    log socket the test reads (syslog, where the error events go), and at
    folder, when a size is given, a tmpfs of that size filled to the last
    byte, whose files are copied to kept when the program has ended."""

    DEV_NODES = ("null", "zero", "full", "random", "urandom", "tty")

    def __init__(self, tmp_path, program, args, folder, size=None):
        self.dev = tmp_path / "dev"
        self.dev.mkdir()
        self.kept = tmp_path / "kept"
        self.kept.mkdir()
        self.log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.log.bind(str(self.dev / "log"))
        steps = []
        if size is not None:
            steps += [f'mount -t tmpfs -o size={size} tmpfs "{folder}"',
                      f'head -c {4 * size} /dev/zero > "{folder}/filler" 2>/dev/null || true']
        for node in self.DEV_NODES:
            steps += [f': > "{self.dev}/{node}"', f'mount --bind /dev/{node} "{self.dev}/{node}"']
        steps += [f'mount --bind "{self.dev}" /dev', '"$0" "$@"', "status=$?",
                  f'cp -a "{folder}/." "{self.kept}/"', 'exit $status']
        popen = subprocess.Popen(["unshare", "-m", "sh", "-c", "\n".join(steps), str(program),
                                  *map(str, args)],
                                 env=clean_environment(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 preexec_fn=proc.default_signals)
        self.running = proc.RunningProgram(popen)
        self.folder = folder

    def inside(self, name):
        """A file of the folder as the namespace sees it."""
        return f"/proc/{self.running.popen.pid}/root{self.folder}/{name}"

    def finish(self, timeout=60):
        self.running.popen.wait(timeout=timeout)
        for thread in self.running.threads:
            thread.join(timeout)
        self.log.setblocking(False)
        messages = []
        while True:
            try:
                messages.append(self.log.recv(4096).decode())
            except BlockingIOError:
                break
        self.log.close()
        # "<27>date tether[pid]: tether error: 28: text": code and text.
        events = [re.sub(r"^.*?: \S+ error: ", "", message) for message in messages]
        return (self.running.popen.returncode, "".join(self.running.stdout),
                "".join(self.running.stderr), events)


LAUNCHER_RETURNED = "capture_main: the launcher returned 0\n"


def batch(name, count):
    return [f"{name} {n} ".ljust(99, ".") + "\n" for n in range(count)]


@needs_unshare
def test_a_full_disk_sends_the_logs_to_standard_error_until_it_takes_them_again(app, tmp_path):
    app_dir = app("full", program="capture_main")
    folder = tmp_path / "logs"
    folder.mkdir()
    gate = tmp_path / "gate"
    run = Isolated(tmp_path, app_dir.program,
                   [folder, "1", "1", "-Xrs", "-cp", PROBE_CLASSES, "probe.TwoBatches", 200, gate],
                   folder, size=64 * 1024)
    # The first batch found no room: it came on standard error, whole.
    run.running.wait_for(lambda name, line: name == "err" and line.startswith("first 199 "),
                         timeout=60)
    os.remove(run.inside("filler"))
    gate.write_text("")
    returncode, stdout, stderr, events = run.finish()
    assert (returncode, stdout) == (0, ""), stderr
    assert stderr.splitlines(keepends=True) == ["capture_main: captured\n", *batch("first", 200)]
    assert (run.kept / "capture_main.out.log").read_text().splitlines(keepends=True) == [
        *batch("second", 200), LAUNCHER_RETURNED]
    assert (run.kept / "capture_main.err.log").read_text() == ""
    path = folder / "capture_main.out.log"
    assert events == [
        f"28: Writing the log {path} failed: its output goes to standard error until it can be "
        "written again.",
        f"0: Writing the log {path} works again."]


SHARED_FOLDERS = [
    # mode, owner, trusted
    (0o777, "root", False),
    (0o775, "root", False),
    (0o757, "root", False),
    (0o1777, "nobody", False),
    (0o1777, "root", True),
    (0o755, "root", True),
    (0o755, "nobody", True),
]


@needs_unshare
@pytest.mark.parametrize("mode, owner, trusted", SHARED_FOLDERS,
                         ids=[f"{mode:o}-{owner}" for mode, owner, _ in SHARED_FOLDERS])
def test_a_log_folder_that_others_may_write_is_refused_unless_sticky_and_soundly_owned(
        app, tmp_path, mode, owner, trusted):
    app_dir = app(f"shared{mode:o}{owner}", program="capture_main")
    folder = tmp_path / "logs"
    folder.mkdir()
    os.chown(folder, pwd.getpwnam(owner).pw_uid, -1)
    folder.chmod(mode)
    run = Isolated(tmp_path, app_dir.program,
                   [folder, "1", "1", "-Xrs", "-cp", PROBE_CLASSES, "probe.Chatter", "1", "3"],
                   folder)
    returncode, stdout, stderr, events = run.finish()
    assert returncode == 0, stderr
    written = sorted(path.name for path in folder.iterdir())
    if trusted:
        assert (stdout, events) == ("", [])
        assert written == ["capture_main.err.log", "capture_main.out.log"]
    else:
        assert stdout.startswith("capture_main: captured\nout 0 0 ")
        assert stdout.endswith("chatter done\n" + LAUNCHER_RETURNED)
        assert written == []
        assert events == [
            f"0: The log folder {folder} may be written by other users: no log is written there, "
            "and the output goes to standard output and standard error instead."]


PLANTED = ["fifo", "theirs"]


@needs_unshare
@pytest.mark.parametrize("stream", ["out", "err"])
@pytest.mark.parametrize("planted", PLANTED)
def test_a_log_planted_in_a_sticky_folder_is_refused_and_left_as_it_was(app, tmp_path, stream,
                                                                        planted):
    """In a folder as /tmp is (sticky, root's, everyone may write), another
    user may make a log's name first: a FIFO, whose open would block the
    service, or a file of their own, which would take the output."""
    app_dir = app(f"planted{planted}{stream}", program="capture_main")
    folder = tmp_path / "logs"
    folder.mkdir()
    folder.chmod(0o1777)
    log = folder / f"capture_main.{stream}.log"
    if planted == "fifo":
        os.mkfifo(log)
    else:
        log.write_text("theirs\n")
        os.chown(log, pwd.getpwnam("nobody").pw_uid, -1)
    run = Isolated(tmp_path, app_dir.program,
                   [folder, "1", "1", "-Xrs", "-cp", PROBE_CLASSES, "probe.Chatter", "1", "3"],
                   folder)
    returncode, stdout, stderr, events = run.finish(timeout=60)
    assert returncode == 0, stderr
    assert stdout.startswith("capture_main: captured\nout 0 0 ")
    assert stdout.endswith("chatter done\n" + LAUNCHER_RETURNED)
    assert events == [
        f"0: The log {log} is not a regular file of the service's account or root: no log is "
        "written there, and the output goes to standard output and standard error instead."]
    if planted == "fifo":
        assert stat.S_ISFIFO(os.lstat(log).st_mode)
    else:
        assert log.read_text() == "theirs\n"
