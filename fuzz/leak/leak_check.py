"""One whole run of tether -debug under LeakSanitizer, against a stand-in
libjvm.so: configuration, launch vector, runtime location, option parsing,
VM creation, main class and destruction. The stand-in also says how many
JarFiles and local frames the run left open: none, the jar's run included.

The process keeps some blocks on purpose until it ends and never frees
them; LeakSanitizer reports those whose last pointer is gone (an option
text, once the option array has been released after VM creation). A
reported block passes only when the function that asked AllocOrDie for it
is one of these:

    ReadServiceConfig    the 4096-byte configuration text and the launch
                         vector
    StopPortProperty     the stop-port property, when its text does not
                         fit the fixed buffer
    AddClassPathOption   "-Djava.class.path=" texts
    ProfileOption        "-Xrunhprof:..." texts
    PrefixXOption        "-X..." texts made from -ss, -oss, -ms, -mx
    JavaCommandOption    the "-Dsun.java.command=" text

Any other block reported is a leak and fails the test.

Usage: leak_check.py TETHER FAKE_LIBJVM SCRATCH_DIR
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests"))

from support import layout  # noqa: E402
from support.ini import ini_text  # noqa: E402
from support.system import clean_environment  # noqa: E402

TETHER, FAKE_JVM, SCRATCH = sys.argv[1:4]
del sys.argv[1:4]

KEPT = ("ReadServiceConfig", "StopPortProperty", "AddClassPathOption", "ProfileOption",
        "PrefixXOption", "JavaCommandOption")
# Frames of the allocator itself, above the function that asked for memory.
ALLOCATOR = re.compile(r" in (malloc|calloc|realloc|operator new|AllocOrDie)\b")
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in (.*)$")
LEAK = re.compile(r"^(Direct|Indirect) leak of (\d+) byte")

# name, INI [service] stop port, params, extra environment, expected lines
CASES = [
    ("a class with translated options", "9000",
     ["-cp", "classes", "-ms16m", "-prof:app.prof", "-verbosegc", "-Dp=q", "-checksource",
      "-mx64m", "probe.Main", "a", "b"],
     {},
     ["fakejvm: option[0]=-Djava.class.path=.", "fakejvm: main probe/Main (2 arguments)",
      "fakejvm: 0 jars open, 0 local frames pushed", "fakejvm: destroyed"]),
    ("a jar, a long stop port (leading zeros) and the trace on", "000000008375",
     ["-jar", "app.jar", "x"],
     {"_JAVA_LAUNCHER_DEBUG": "1", "CLASSPATH": "/opt/lib"},
     ["fakejvm: option[0]=-Djava.class.path=/opt/lib",
      "fakejvm: option[1]=-Dservice.stop.port=000000008375",
      "fakejvm: option[2]=-Djava.class.path=app.jar",
      "fakejvm: main probe/Main (1 arguments)", "fakejvm: 0 jars open, 0 local frames pushed",
      "fakejvm: destroyed"]),
    ("help ends the run before the VM", "8375", ["-Dx=y", "-help"], {},
     ["Usage: tether [-options] class [args...]"]),
    ("the VM refuses an option", "8375", ["-ms8m", "-Xfakejvm:refuse", "probe.Main"], {},
     ["fakejvm: option[3]=-Xfakejvm:refuse"]),
    ("the main class is missing", "8375", ["-oss1m", "probe.Missing"], {},
     ["fakejvm: destroyed"]),
]


def symbolizer():
    for name in ("llvm-symbolizer", "llvm-symbolizer-14"):
        path = shutil.which(name)
        if path:
            return path
    raise unittest.SkipTest("no llvm-symbolizer")


def leak_reports(stderr):
    """(kind, bytes, allocating function, report text) for each block."""
    reports = []
    lines = stderr.splitlines()
    for i, line in enumerate(lines):
        match = LEAK.match(line)
        if not match:
            continue
        site, text = None, [line]
        for frame in lines[i + 1:]:
            found = FRAME.match(frame)
            if not found:
                break
            text.append(frame)
            if site is None and not ALLOCATOR.search(frame):
                site = found.group(1)
        reports.append((match.group(1), int(match.group(2)), site or "", "\n".join(text)))
    return reports


def kept_on_purpose(site):
    return any(re.search(rf"\b{name}\(", site) for name in KEPT)


class LeakCheck(unittest.TestCase):

    def run_case(self, name, stop_port, params, extra):
        os.makedirs(SCRATCH, exist_ok=True)
        root = tempfile.mkdtemp(prefix="leak-", dir=SCRATCH)
        self.addCleanup(shutil.rmtree, root, True)
        # tether finds its runtime home above its own directory.
        layout.populate(root, {"lib/server/libjvm.so": pathlib.Path(FAKE_JVM), "lib/libjava.so": ""})
        service = {"appname": "leak", "servicename": "Leak", "displayname": "Leak check",
                   "stopport": stop_port}
        layout.install(pathlib.Path(root, "bin"), TETHER, "tether", ini_text(service, params))
        env = clean_environment(**extra)
        env["ASAN_OPTIONS"] = "detect_leaks=1:malloc_context_size=30:symbolize=1"
        env["LSAN_OPTIONS"] = "exitcode=23:report_objects=0"
        env["ASAN_SYMBOLIZER_PATH"] = symbolizer()
        return subprocess.run([os.path.join(root, "bin", "tether"), "-debug"], cwd=root,
                              env=env, capture_output=True, text=True, timeout=120)

    def test_a_whole_run_leaks_nothing_but_what_it_keeps(self):
        for name, stop_port, params, extra, expected in CASES:
            with self.subTest(name):
                result = self.run_case(name, stop_port, params, extra)
                output = f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}"
                self.assertIn(result.returncode, (0, 23), output)
                for line in expected:
                    self.assertIn(line, result.stdout.splitlines(), output)
                reports = leak_reports(result.stderr)
                if result.returncode == 23:
                    self.assertTrue(reports, output)
                leaks = [text for _, _, site, text in reports if not kept_on_purpose(site)]
                self.assertEqual(leaks, [], output)
                kept = sorted({re.sub(r"\(.*", "", site.replace("(anonymous namespace)::", ""))
                               for _, _, site, _ in reports})
                print(f"{name}: {len(reports)} blocks kept on purpose"
                      f" ({', '.join(kept) or 'none unreachable'})")


if __name__ == "__main__":
    unittest.main(verbosity=2)
