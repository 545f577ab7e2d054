"""Running programs: a finished run's Result, and a program left running
whose output lines can be awaited."""

import queue
import signal
import subprocess
import threading
import time


def default_signals():
    """For preexec_fn: the signals that tests send start with their default
    handling in the child, whatever the harness inherited (a background job
    of a shell starts with SIGINT and SIGQUIT ignored, nohup with SIGHUP)."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(number, signal.SIG_DFL)


class Result:
    """A finished program. Under Wine, stderr holds the program's own lines
    and wine_lines Wine's diagnostics."""

    def __init__(self, returncode, stdout, stderr, wine_lines=()):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.wine_lines = list(wine_lines)

    def __repr__(self):
        return f"Result(rc={self.returncode}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def run(argv, env=None, cwd=None, timeout=60, stdin=None, encoding="utf-8"):
    done = subprocess.run([str(arg) for arg in argv], env=env, cwd=cwd,
                          stdin=subprocess.DEVNULL if stdin is None else stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return Result(done.returncode, done.stdout.decode(encoding, "replace"),
                  done.stderr.decode(encoding, "replace"))


class RunningProgram:
    """Wraps a Popen with both pipes; collects each stream on a thread."""

    def __init__(self, popen, normalise=lambda text: text):
        self.popen = popen
        self.normalise = normalise
        self.lines = queue.Queue()
        self.stdout = []
        self.stderr = []
        self.threads = [
            threading.Thread(target=self._pump, args=(popen.stdout, self.stdout, "out"), daemon=True),
            threading.Thread(target=self._pump, args=(popen.stderr, self.stderr, "err"), daemon=True),
        ]
        for thread in self.threads:
            thread.start()

    def _pump(self, stream, store, name):
        for raw in iter(stream.readline, b""):
            line = self.normalise(raw.decode("latin-1"))
            store.append(line)
            self.lines.put((name, line))
        stream.close()

    def wait_for(self, predicate, timeout=30):
        """Waits for a line (stream name, text) that satisfies predicate."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no such line; out={''.join(self.stdout)!r} err={''.join(self.stderr)!r}")
            try:
                name, line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if predicate(name, line):
                return line

    def wait_for_text(self, text, timeout=30):
        return self.wait_for(lambda name, line: text in line, timeout)

    def finish(self, timeout=60):
        """Waits for the end; the exit code, with all output collected."""
        try:
            code = self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.popen.kill()
            self.popen.wait()
            raise
        for thread in self.threads:
            thread.join(timeout=10)
        return code

    def out(self):
        return "".join(self.stdout)

    def err(self):
        return "".join(self.stderr)

    def kill(self):
        if self.popen.poll() is None:
            self.popen.kill()
            self.popen.wait()


def wait_for_line(program, predicate, timeout=30):
    """Waits for a line of a RunningProgram as its wait_for does, but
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
