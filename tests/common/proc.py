"""A running program whose output lines can be awaited while it runs."""

import queue
import subprocess
import threading
import time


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
