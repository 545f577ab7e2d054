"""Where the launcher finds the Java runtime and which library it loads,
with the real runtime and with "mirrors" of it (directories that hold links
to its libraries), through launch_main; and -X, which needs the loaded
library's directory."""

import os
import unittest

from support import layout
from support.system import clean_environment
from support.build import JDK, PROBE_CLASSES

STOP = "-Dservice.stop.port=9000"
HOME_PROBE = [STOP, "probe.PrintProperties", "java.home"]
REAL_HOME = f"java.home={os.path.realpath(JDK)}\n"
NO_DEFAULT_RUNTIME = not os.path.exists(layout.DEFAULT_RUNTIME)


class RuntimeLocationTest(layout.TestCase):

    def run_traced(self, app, vector, **env):
        changes = {"CLASSPATH": PROBE_CLASSES, "_JAVA_LAUNCHER_DEBUG": "1"}
        changes.update(env)
        return app.run(*vector, env=clean_environment(**changes))

    def assertRanWith(self, result, library):
        """The run loaded this library and reached main in the real runtime."""
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:2], ["----_JAVA_LAUNCHER_DEBUG----", f"Path to JVM is {library}"], result)
        self.assertTrue(result.stdout.endswith(REAL_HOME), result)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result)

    def test_where_the_runtime_is_found(self):
        # name, the jre link, what else the application home holds,
        # environment changes, the library (relative to the application's
        # real path, or absolute)
        def home_is_runtime(app):
            layout.make_mirror(app.root)

        cases = [
            ("through the jre link", "jre", None, {}, "jre/lib/server/libjvm.so"),
            ("the application home is itself a runtime", None, home_is_runtime, {},
             "lib/server/libjvm.so"),
            ("the application home before its jre link", "jre", home_is_runtime, {},
             "lib/server/libjvm.so"),
            ("the jre link before JAVA_HOME", "jre", None, {"JAVA_HOME": "/nowhere/at/all"},
             "jre/lib/server/libjvm.so"),
            ("through JAVA_HOME", None, None, {"JAVA_HOME": JDK}, f"{JDK}/lib/server/libjvm.so"),
        ]
        for name, runtime, extra, env, library in cases:
            with self.subTest(name):
                app = self.app(name.replace(" ", "-"), runtime=runtime)
                if extra is not None:
                    extra(app)
                real_root = os.path.realpath(app.root)
                self.assertRanWith(self.run_traced(app, HOME_PROBE, **env),
                                   os.path.join(real_root, library))

    @unittest.skipUnless(NO_DEFAULT_RUNTIME, f"{layout.DEFAULT_RUNTIME} exists on this machine")
    def test_no_runtime_anywhere(self):
        cases = [
            ("JAVA_HOME not set", {"JAVA_HOME": None}),
            ("JAVA_HOME empty", {"JAVA_HOME": ""}),
            ("JAVA_HOME names no runtime", {"JAVA_HOME": PROBE_CLASSES}),
        ]
        for name, env in cases:
            with self.subTest(name):
                app = self.app(runtime=None)
                result = app.run(*HOME_PROBE, env=clean_environment(CLASSPATH=PROBE_CLASSES, **env))
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result)
                self.assertIn("JAVA_HOME", lines[0])
                self.assertIn(str(layout.DEFAULT_RUNTIME), lines[0])
                if env["JAVA_HOME"]:
                    self.assertIn(str(env["JAVA_HOME"]), lines[0])
                self.assertEqual((result.returncode, result.stdout), (1, ""), result)

    def test_default_vm_kind(self):
        # The first of hotspot, server and client whose library exists.
        for kind in ("hotspot", "server", "client"):
            with self.subTest(kind):
                app = self.app(kind, runtime=None)
                mirror = layout.make_mirror(self.scratch / f"{kind}-mirror", kind=kind)
                self.assertRanWith(self.run_traced(app, HOME_PROBE, JAVA_HOME=mirror),
                                   f"{mirror}/lib/{kind}/libjvm.so")

    def test_loading_fails(self):
        # The kind is "classic" when no other library exists; a kind named
        # by entry 1 is loaded without looking first.
        bare = layout.make_mirror(self.scratch / "bare-mirror")
        os.remove(bare / "lib" / "server" / "libjvm.so")
        cases = [
            ("no known library: classic", bare, [STOP, "probe.PrintArgs"], f"{bare}/lib/classic/libjvm.so"),
            ("-classic as entry 1", JDK, ["-classic", "probe.PrintArgs"], f"{JDK}/lib/classic/libjvm.so"),
            ("-hotspot as entry 1", JDK, ["-hotspot", "probe.PrintArgs"], f"{JDK}/lib/hotspot/libjvm.so"),
        ]
        for name, home, vector, library in cases:
            with self.subTest(name):
                app = self.app(name.replace(" ", "-").replace(":", ""), runtime=None)
                result = app.run(*vector, env=clean_environment(JAVA_HOME=home))
                self.assertEqual(result.stderr.splitlines()[0], f"Error loading: {library}", result)
                self.assertEqual((result.returncode, result.stdout), (1, ""), result)

    def test_vm_kind_option(self):
        hotspot = layout.make_mirror(self.scratch / "hotspot-mirror", kind="hotspot")
        app = self.app(runtime=None)
        env = clean_environment(JAVA_HOME=hotspot, CLASSPATH=PROBE_CLASSES)
        cases = [
            # Entry 1 names the kind and is dropped with entry 0.
            ("-hotspot as entry 1", ["-hotspot", "probe.PrintArgs", "a"], 0, "argc=1\narg[0]=<a>\n", ""),
            # Anywhere else it is an option for the virtual machine, which
            # does not know it.
            ("-hotspot later", [STOP, "-hotspot", "probe.PrintArgs"], 1, "",
             "Could not create the Java virtual machine.\n"),
        ]
        for name, vector, code, stdout, stderr_end in cases:
            with self.subTest(name):
                result = app.run(*vector, env=env)
                self.assertEqual((result.returncode, result.stdout), (code, stdout), result)
                self.assertTrue(result.stderr.endswith(stderr_end), result)

    def test_a_mirror_runs_in_its_real_home(self):
        mirror = layout.make_mirror(self.scratch / "mirror")
        app = self.app(runtime=mirror)
        result = app.run(STOP, "probe.PrintProperties", "java.home", "sun.boot.library.path",
                         env=clean_environment(CLASSPATH=PROBE_CLASSES))
        real = os.path.realpath(JDK)
        self.assertEqual(result.stdout, f"java.home={real}\nsun.boot.library.path={real}/lib\n", result)
        self.assertEqual(result.returncode, 0, result)


# Longer than one 128-byte piece of the copy, with lines of every length.
XUSAGE = b"".join(b"    -Xopt%02d%s  an option of the mirror\n" % (i, b"x" * i) for i in range(12))


class ExtendedUsageTest(layout.TestCase):

    def test_extended_usage(self):
        cases = [
            ("Xusage.txt beside the library", XUSAGE, 0, XUSAGE, None),
            ("an empty Xusage.txt", b"", 0, b"", None),
            ("no Xusage.txt, as in the real runtime", None, 1, b"", "lib/server/Xusage.txt"),
        ]
        self.assertGreater(len(XUSAGE), 3 * 128)
        for name, content, code, stdout, missing in cases:
            with self.subTest(name):
                app = self.app(name.replace(" ", "-").replace(",", ""))
                if content is not None:
                    (app.root / "jre").unlink()
                    mirror = layout.make_mirror(app.root / "mirror", xusage=content)
                    (app.root / "jre").symlink_to(mirror)
                result = app.run(STOP, "-X", "probe.PrintArgs")
                self.assertEqual(result.returncode, code, result)
                self.assertEqual(result.stdout.encode(), stdout, result)
                if missing is None:
                    self.assertEqual(result.stderr, "", result)
                else:
                    self.assertEqual(result.stderr, f"Can't open {app.runtime_home}/{missing}\n")

