"""A private systemd for one test, isolated from the machine.

Left alone, a systemd booted in a new PID and mount namespace acts on the
whole machine: it starts the machine's enabled units, its boot-time
clean-up empties the real /tmp (the namespace shares the directories
themselves), and it sets up /dev and the hostname. So, inside the
namespace and before it starts:

- tmpfs over /run, /tmp, /var/tmp, /var/lib/systemd, /var/log/journal and
  /etc/systemd/system, and a /dev of its own holding only the nodes a
  service needs;
- its own UTS, IPC and network namespaces;
- a unit path of the test's own (SYSTEMD_UNIT_PATH: the test's folder and
  the empty /etc/systemd/system that -install writes to) and --unit= a
  target of the test's own, so that none of the machine's units exist
  (empty stand-ins take the place of the targets a service names);
- its own cgroup subtree, and no resource accounting (which would make
  cgroups in every controller's hierarchy);
- container= in its environment, so that it neither swaps off nor unmounts
  at power-off.

It never outlives the test: the namespace's process 1 is a child of
`unshare --kill-child`, which itself dies with the test's process
(setpriv --pdeathsig). At the end it is powered off and its process 1 is
killed by pid with SIGKILL (SIGTERM makes process 1 re-execute itself).
"""

import os
import pathlib
import shlex
import signal
import subprocess
import time

UNSHARE = ["unshare", "--pid", "--fork", "--mount", "--mount-proc", "--propagation", "private",
           "--uts", "--ipc", "--net", "--kill-child"]
PRIVATE_DIRS = ["/run", "/tmp", "/var/tmp", "/var/lib/systemd", "/var/log/journal",
                "/etc/systemd/system"]
DEV_NODES = ["null", "zero", "full", "random", "urandom", "tty"]
TARGET = "tether-test.target"
# What a service's default dependencies and [Install] section name: empty
# targets of the test's own, in place of the machine's.
STUB_TARGETS = ["sysinit.target", "basic.target", "shutdown.target", "multi-user.target"]
SYSTEM_CONF = """[Manager]
DefaultCPUAccounting=no
DefaultIOAccounting=no
DefaultIPAccounting=no
DefaultMemoryAccounting=no
DefaultTasksAccounting=no
DefaultBlockIOAccounting=no
"""
CGROUP_ROOT = pathlib.Path("/sys/fs/cgroup")


def default_environment():
    """The sanitizers' options of the test's run, for every unit: a
    sanitizer build's tether needs them beside the Java runtime."""
    pairs = [f'"{key}={os.environ[key]}"' for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS")
             if key in os.environ]
    return f"DefaultEnvironment={' '.join(pairs)}\n" if pairs else ""


def unavailable():
    """Why a private systemd cannot boot here, or None."""
    if os.geteuid() != 0:
        return "a private systemd needs root"
    if not os.path.exists("/lib/systemd/systemd"):
        return "no /lib/systemd/systemd"
    try:
        probe = subprocess.run(["unshare", "--pid", "--fork", "--mount", "--uts", "--net", "true"],
                               capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"unshare cannot run: {error}"
    if probe.returncode != 0:
        return "unshare is not permitted here: " + probe.stderr.decode(errors="replace").strip()
    return None


def kept_tree(root):
    """The top folder below a private directory that holds root, or None
    when root lies outside them all."""
    root = pathlib.Path(root).resolve()
    for directory in PRIVATE_DIRS:
        base = pathlib.Path(directory)
        if base in root.parents:
            return base / root.relative_to(base).parts[0]
    return None


def boot_script(root, cgroup):
    """The shell text that process 1 of the namespace runs, ending in
    systemd itself."""
    lines = ["set -eu"]
    # A tree that lies below one of the private directories (a clone in
    # /tmp, say) would vanish under its tmpfs: it is held on /mnt, in this
    # namespace only, and put back in its place afterwards.
    kept = kept_tree(root)
    if kept is not None:
        lines.append(f"mount --bind {shlex.quote(str(kept))} /mnt")
    for directory in PRIVATE_DIRS:
        mode = "1777" if directory.endswith("tmp") else "755"
        lines.append(f"if [ -d {directory} ]; then mount -t tmpfs -o mode={mode} tmpfs {directory}; fi")
    if kept is not None:
        lines += [f"mkdir -p {shlex.quote(str(kept))}",
                  f"mount --bind /mnt {shlex.quote(str(kept))}", "umount -l /mnt"]
    # A /dev of its own: systemd sets up links in it at boot.
    lines += ["mkdir /run/.host-dev && mount --bind /dev /run/.host-dev",
              "mount -t tmpfs -o mode=755 tmpfs /dev"]
    for node in DEV_NODES:
        lines.append(f"touch /dev/{node} && mount --bind /run/.host-dev/{node} /dev/{node}")
    lines += ["mkdir /dev/pts /dev/shm && mount -t tmpfs -o mode=1777 tmpfs /dev/shm",
              "mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts",
              "ln -s pts/ptmx /dev/ptmx",
              "umount /run/.host-dev && rmdir /run/.host-dev",
              f"mount --bind {root}/system.conf /etc/systemd/system.conf"]
    # Its own cgroup subtree, in the hierarchy systemd tracks with and in
    # the unified one beside it.
    for hierarchy in ("systemd", "unified"):
        path = CGROUP_ROOT / hierarchy
        if path.is_dir():
            lines.append(f"mkdir -p {path}/{cgroup} && echo 0 > {path}/{cgroup}/cgroup.procs")
    lines.append(f"exec env -i container=tether-test SYSTEMD_UNIT_PATH={root}/units:/etc/systemd/system "
                 f"PATH=/usr/sbin:/usr/bin:/sbin:/bin "
                 f"/lib/systemd/systemd --system --unit={TARGET} --log-target=console "
                 f"--log-level=info --show-status=no")
    return "\n".join(lines)


class PrivateSystemd:
    """One booted private systemd; use as a context manager."""

    def __init__(self, root):
        self.root = pathlib.Path(root).resolve()
        self.units = self.root / "units"
        self.units.mkdir(parents=True, exist_ok=True)
        (self.units / TARGET).write_text("[Unit]\nDescription=tether test\n")
        for stub in STUB_TARGETS:
            (self.units / stub).write_text("[Unit]\nDescription=tether test stand-in\n")
        (self.root / "system.conf").write_text(SYSTEM_CONF + default_environment())
        self.cgroup = f"tether-test-{os.getpid()}-{time.monotonic_ns()}"
        self.log = self.root / "systemd.log"
        self.process = None
        self.pid = None
        self.namespace = None

    # ---- life ---------------------------------------------------------------

    def __enter__(self):
        self.boot()
        return self

    def __exit__(self, *_):
        self.shut_down()

    def boot(self):
        remove_stale_cgroups()
        script = self.root / "boot.sh"
        script.write_text(boot_script(self.root, self.cgroup))
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["setpriv", "--pdeathsig", "KILL", *UNSHARE, "sh", str(script)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
        self.pid = self._namespace_init()
        self.namespace = os.readlink(f"/proc/{self.pid}/ns/pid")
        state = self.wait_for_boot()
        if state not in ("running", "degraded"):
            raise AssertionError(f"private systemd did not boot ({state}); see {self.log}")

    def _namespace_init(self, timeout=30):
        """The host pid of the namespace's process 1: unshare's one child."""
        deadline = time.monotonic() + timeout
        children = pathlib.Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children")
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"the namespace ended at once; see {self.log}: "
                                     + self.log.read_text(errors="replace")[-2000:])
            try:
                pids = children.read_text().split()
            except OSError:
                pids = []
            if pids:
                return int(pids[0])
            time.sleep(0.05)
        raise AssertionError("no process 1 in the namespace")

    def wait_for_boot(self, timeout=60):
        deadline = time.monotonic() + timeout
        state = ""
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return "ended: " + self.log.read_text(errors="replace")[-2000:]
            # Only once systemd runs: before, the host's systemctl would
            # find no manager in the namespace's fresh /run.
            if self._is_systemd():
                state = self.systemctl("is-system-running").stdout.strip()
                if state in ("running", "degraded"):
                    return state
            time.sleep(0.1)
        return state or "no answer"

    def _is_systemd(self):
        try:
            return os.readlink(f"/proc/{self.pid}/exe").endswith("/systemd")
        except OSError:
            return False

    def alive(self):
        """Whether its process 1, or any process in its namespace, runs."""
        if self.pid is None:
            return False
        try:
            namespace = os.readlink(f"/proc/{self.pid}/ns/pid")
        except OSError:
            namespace = self.namespace
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/ns/pid") == namespace:
                    return True
            except OSError:
                continue
        return False

    def shut_down(self):
        if self.process is None:
            return
        try:
            if self.process.poll() is None:
                self.systemctl("--force", "poweroff", timeout=30)
                try:
                    self.process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    pass
        finally:
            if self.process.poll() is None:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait(timeout=30)
            self.process = None
            self._remove_cgroups()

    def _remove_cgroups(self):
        for hierarchy in CGROUP_ROOT.iterdir():
            remove_cgroup(hierarchy / self.cgroup, tries=50)

    # ---- talking to it --------------------------------------------------------

    def enter(self):
        """The command prefix that runs a program inside the namespace."""
        return ["nsenter", "-t", str(self.pid), "-m", "-p", "-n", "-u", "-i", "--"]

    def run(self, *argv, timeout=120, env=None):
        done = subprocess.run([*self.enter(), *map(str, argv)], capture_output=True,
                              timeout=timeout, env=env)
        done.stdout = done.stdout.decode(errors="replace")
        done.stderr = done.stderr.decode(errors="replace")
        return done

    def systemctl(self, *args, timeout=60):
        return self.run("systemctl", *args, timeout=timeout)

    def show(self, unit, *properties):
        """The unit's properties as a dict."""
        done = self.systemctl("show", unit, *[f"--property={name}" for name in properties])
        values = {}
        for line in done.stdout.splitlines():
            key, _, value = line.partition("=")
            values[key] = value
        return values

    def wait_for(self, predicate, what, timeout=60):
        """Polls predicate until it is true; fails naming what."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}; see {self.log}")

    def running_units(self, kind):
        """Names of the units of a kind that are active or on their way."""
        done = self.systemctl("list-units", f"--type={kind}", "--state=active,activating,deactivating,reloading",
                              "--no-legend", "--plain", "--no-pager")
        return sorted(line.split()[0] for line in done.stdout.splitlines() if line.strip())


def remove_cgroup(top, tries=1):
    """A subtree, deepest first. The system refuses to remove a cgroup that
    still holds a process, so a live one is never touched."""
    if not top.is_dir():
        return
    for directory, _, _ in sorted(os.walk(top), key=lambda entry: -len(entry[0])):
        for attempt in range(tries):
            try:
                os.rmdir(directory)
                break
            except FileNotFoundError:
                break
            except OSError:
                if attempt + 1 < tries:
                    time.sleep(0.1)


def remove_stale_cgroups():
    """Subtrees that a killed test run could not remove: those whose test
    process (its pid is in the name) has ended, and empty ones only."""
    for hierarchy in CGROUP_ROOT.iterdir():
        if hierarchy.is_dir():
            for top in hierarchy.glob("tether-test-*"):
                owner = top.name.split("-")[2]
                if not os.path.exists(f"/proc/{owner}"):
                    remove_cgroup(top)


def strays():
    """Private systemd processes still running on the machine."""
    done = subprocess.run(["pgrep", "-a", "-f", "^/(usr/)?lib/systemd/systemd --system"],
                          capture_output=True, text=True)
    return [line for line in done.stdout.splitlines() if line.split()[0] != "1"]
