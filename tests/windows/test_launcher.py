"""The Windows launcher under Wine, against the stand-in runtime: where it
finds the runtime and which library it loads, the options that the virtual
machine receives, its texts and the ends of its main sequence, with their
exit codes. launch_main.exe exits with the launcher's result."""

import os
import re
import shutil
import socket

from support import layout, proc, texts, wine
from support.standin import END_HOOKS, each_closed_at_once, jar_files, launcher_stdout
from support.standin import main_arguments, vm_options
from support.standin import lines as standin_lines
from support.build import PROGRAMS
from support.system import free_port

LAUNCH_MAIN = PROGRAMS / "launch_main.exe"
LIBRARIES = {
    "standin": PROGRAMS / "jvm.dll",
    "nodefault": PROGRAMS / "jvm-nodefault.dll",
}

JAVASOFT = "HKLM\\Software\\JavaSoft"
TOP_KEY = JAVASOFT + "\\Java Runtime Environment"

LAUNCH_USAGE = texts.usage("launch_main.exe")

R1 = "Error opening registry key 'Software\\JavaSoft\\Java Runtime Environment'\n"
R2 = ("Failed reading value of registry key:\n"
      "\tSoftware\\JavaSoft\\Java Runtime Environment\\CurrentVersion\n")
R3 = ("Registry key 'Software\\JavaSoft\\Java Runtime Environment\\CurrentVersion'\n"
      "has value '{}', but '1.2' is required.\n")
R4 = "Error opening registry key 'Software\\JavaSoft\\Java Runtime Environment\\1.2'\n"
R5 = ("Failed reading value of registry key:\n"
      "\tSoftware\\JavaSoft\\Java Runtime Environment\\1.2\\JavaHome\n")
TOO_LONG = "Path too long (over 259 characters): {}\n"
REGISTRY_KEYS = "the JavaSoft and Eclipse Adoptium registry keys (HKLM, HKCU, both views)"


def looked_at(app_home, passed_over=0):
    """The line that follows the first failure when no runtime is found, for
    a program in app_home\\bin, JAVA_HOME not set and no java.exe on PATH."""
    keys = REGISTRY_KEYS
    if passed_over:
        homes = "home holds" if passed_over == 1 else "homes hold"
        keys += f", whose {passed_over} registered {homes} no runtime for this build"
    return (f"Also looked at: {app_home} and {app_home}\\jre, {keys}, "
            "JAVA_HOME (not set), java.exe on PATH (none).\n")

BANNER = "----_JAVA_LAUNCHER_DEBUG----"
CLASS_PATH = "-Djava.class.path=."
STANDIN = "standin: "


def described(exception, message):
    return f'Exception in thread "main" {exception}: {message}\n'


def without_timings(text):
    return re.sub(r"(?m)^-?\d+ micro seconds to", "N micro seconds to", text)


class LauncherTest(wine.SuiteTestCase):

    @classmethod
    def setUpClass(cls):
        # The launcher reads both; the suite decides when they are set.
        os.environ.pop("CLASSPATH", None)
        os.environ.pop("_JAVA_LAUNCHER_DEBUG", None)
        os.environ.pop("JAVA_HOME", None)
        super().setUpClass()
        cls.homes = {}
        cls.std = cls.home("std", {"bin/java.dll": "", "bin/hotspot/jvm.dll": "standin"})
        cls.registered = cls.home("registered", {"bin/hotspot/jvm.dll": "standin"}).parent.parent
        cls.jars = cls.session.root / "jars"
        cls.jars.mkdir()

    # ---- Helpers ---------------------------------------------------------

    @classmethod
    def home(cls, name, files, program="launch_main.exe"):
        """<root>/<name> with bin/<program> and the given files (relative path
        -> "" for an empty marker, "dir" for a directory, or a library name);
        the program's path. Made once per name."""
        if name in cls.homes:
            return cls.homes[name]
        home = cls.session.root / name
        (home / "bin").mkdir(parents=True)
        layout.populate(home, {relative: LIBRARIES.get(content, content)
                               for relative, content in files.items()})
        program_path = layout.install(home / "bin", LAUNCH_MAIN, program)
        cls.homes[name] = program_path
        return program_path

    def win(self, path):
        return self.session.windows_path(path)

    def launch(self, program, *args, trace=False, env=None, cwd=None):
        extra = dict(env or {})
        if trace:
            extra["_JAVA_LAUNCHER_DEBUG"] = "1"
        result = self.session.run(program, *args, env=extra, cwd=cwd)
        # The stand-in aborts on any misuse of JNI.
        self.assertNotIn("standin: FATAL", result.stderr, result)
        return result

    def assertVm(self, result, created):
        """The virtual machine was destroyed exactly when it had been created."""
        lines = standin_lines(result)
        expected = 1 if created else 0
        self.assertEqual(lines.count("created"), expected, result)
        self.assertEqual(lines.count("destroyed"), expected, result)
        self.assertFalse([line for line in lines if line.startswith("warning")], result)
        if created:
            self.assertEqual(lines[-1], "destroyed", result)

    def assertNoVm(self, result):
        self.assertFalse(standin_lines(result), result)

    def set_registry(self, entries):
        """Replaces the JavaSoft key by these (subkey, name, value, type)
        entries; a name of None only makes the key."""
        self.session.reg_delete(JAVASOFT)
        for subkey, name, value, kind in entries:
            key = TOP_KEY + ("\\" + subkey if subkey else "")
            if name is None:
                self.session.reg_add(key)
            else:
                self.session.reg_add(key, name, value, kind)

    def register(self, home, micro=None):
        entries = [("", "CurrentVersion", "1.2", "REG_SZ"),
                   ("1.2", "JavaHome", self.win(home), "REG_SZ")]
        if micro is not None:
            entries.append(("1.2", "MicroVersion", micro, "REG_SZ"))
        self.set_registry(entries)

    def make_jar(self, name, text):
        path = self.jars / name
        if text == "dir":
            path.mkdir(exist_ok=True)
        elif text is not None:
            path.write_text(text)
        return self.win(path)

    # ---- Runtime location ------------------------------------------------

    def test_runtime_home_beside_the_program_comes_before_the_registry(self):
        self.register(self.registered)
        cases = [
            # name, files of the home, library loaded below the home (None: the registered one)
            ("apphome", {"bin/java.dll": "", "bin/hotspot/jvm.dll": "standin"},
             "bin\\hotspot\\jvm.dll"),
            ("markerdir", {"bin/java.dll": "dir", "bin/hotspot/jvm.dll": "standin"},
             "bin\\hotspot\\jvm.dll"),
            ("private", {"jre/bin/java.dll": "", "jre/bin/hotspot/jvm.dll": "standin"},
             "jre\\bin\\hotspot\\jvm.dll"),
            ("homefirst", {"bin/java.dll": "", "bin/hotspot/jvm.dll": "standin",
                           "jre/bin/java.dll": "", "jre/bin/hotspot/jvm.dll": "nodefault"},
             "bin\\hotspot\\jvm.dll"),
            ("unmarked", {"bin/hotspot/jvm.dll": "nodefault"}, None),
        ]
        for name, files, library in cases:
            with self.subTest(name):
                program = self.home(name, files)
                result = self.launch(program, "standin.PrintArgs", trace=True)
                lines = result.stdout.splitlines()
                if library is None:
                    self.assertEqual(lines[1:3], [
                        "Warning: Can't read MicroVersion",
                        "Version major.minor.micro = 1.2."], result)
                    path = self.win(self.registered) + "\\bin\\hotspot\\jvm.dll"
                else:
                    self.assertNotIn("Version major.minor.micro", result.stdout)
                    path = self.win(program.parent.parent) + "\\" + library
                self.assertEqual(lines[0], BANNER)
                self.assertIn(f"Path to JVM is {path}", lines, result)
                self.assertEqual(result.returncode, 0, result)
                self.assertVm(result, created=True)

    def test_registry_failures(self):
        program = self.home("regapp", {})
        long_home = "C:\\" + "x" * 255
        cases = [
            # name, registry entries, standard error
            ("no key", [], R1),
            ("no CurrentVersion", [("", None, None, None)], R2),
            ("CurrentVersion as REG_EXPAND_SZ", [("", "CurrentVersion", "1.2", "REG_EXPAND_SZ")], R2),
            ("CurrentVersion 1.2.2", [("", "CurrentVersion", "1.2.2", "REG_SZ")], R3.format("1.2.2")),
            ("CurrentVersion 1.3", [("", "CurrentVersion", "1.3", "REG_SZ")], R3.format("1.3")),
            # Today's search takes version 1.3 too: its home holds nothing.
            ("no version key", [("", "CurrentVersion", "1.2", "REG_SZ"),
                                ("1.3", "JavaHome", "C:\\nojre", "REG_SZ")], R4),
            ("no JavaHome", [("", "CurrentVersion", "1.2", "REG_SZ"),
                             ("1.2", "MicroVersion", "2", "REG_SZ")], R5),
            ("JavaHome as REG_EXPAND_SZ", [("", "CurrentVersion", "1.2", "REG_SZ"),
                                           ("1.2", "JavaHome", "C:\\jre", "REG_EXPAND_SZ")], R5),
            # Past the path limit of 259 characters, which counts no
            # terminating zero.
            ("JavaHome of 260 characters", [("", "CurrentVersion", "1.2", "REG_SZ"),
                                            ("1.2", "JavaHome", long_home + "xx", "REG_SZ")], R5),
            # Accepted: the first path composed from it is then too long.
            ("JavaHome of 258 characters", [("", "CurrentVersion", "1.2", "REG_SZ"),
                                            ("1.2", "JavaHome", long_home, "REG_SZ")],
             TOO_LONG.format(long_home + "\\bin\\hotspot\\jvm.dll")),
        ]
        for name, entries, stderr in cases:
            with self.subTest(name):
                self.set_registry(entries)
                result = self.launch(program, "standin.PrintArgs")
                if not stderr.startswith("Path too long"):
                    stderr += looked_at(self.win(program.parent.parent),
                                        passed_over=1 if stderr == R4 else 0)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.returncode, 1)

    def test_registered_runtime_traces_its_version(self):
        program = self.home("regapp", {})
        library = self.win(self.registered) + "\\bin\\hotspot\\jvm.dll"
        cases = [
            (None, ["Warning: Can't read MicroVersion", "Version major.minor.micro = 1.2."]),
            ("2", ["Version major.minor.micro = 1.2.2"]),
        ]
        for micro, lines in cases:
            with self.subTest(micro=micro):
                self.register(self.registered, micro)
                result = self.launch(program, "standin.PrintArgs", "x", trace=True)
                self.assertEqual(result.stdout.splitlines()[:len(lines) + 2],
                                 [BANNER] + lines + [f"Path to JVM is {library}"])
                self.assertEqual(main_arguments(result), ["x"])
                self.assertEqual(result.returncode, 0, result)
        # Without the trace nothing of it is printed.
        result = self.launch(program, "standin.PrintArgs")
        self.assertEqual(launcher_stdout(result), "")
        self.assertEqual(result.returncode, 0, result)

    def test_vm_kind(self):
        cases = [
            # kinds present, arguments before the class, kind loaded, loads
            (["hotspot", "server", "client", "classic"], [], "hotspot", True),
            (["server", "client", "classic"], [], "server", True),
            (["client", "classic"], [], "client", True),
            (["classic"], [], "classic", True),
            ([], [], "classic", False),
            (["classic"], ["-hotspot"], "hotspot", False),
            (["hotspot", "classic"], ["-classic"], "classic", True),
            (["hotspot"], ["-classic"], "classic", False),
            (["server"], ["-hotspot"], "hotspot", False),
            # Only entry 1 names a kind; later ones go to the virtual machine.
            (["hotspot", "classic"], ["-Dx=1", "-classic"], "hotspot", True),
        ]
        for kinds, args, kind, loads in cases:
            with self.subTest(kinds=kinds, args=args):
                files = {"bin/java.dll": ""}
                files.update({f"bin/{k}/jvm.dll": "standin" for k in kinds})
                program = self.home("kinds-" + "-".join(kinds), files)
                result = self.launch(program, *args, "standin.PrintArgs", "a", trace=True)
                path = f"{self.win(program.parent)}\\{kind}\\jvm.dll"
                self.assertEqual(result.stdout.splitlines()[:2], [BANNER, f"Path to JVM is {path}"])
                if loads:
                    self.assertEqual(result.stderr, "")
                    named = args[:1] in (["-hotspot"], ["-classic"])
                    self.assertEqual(vm_options(result), [CLASS_PATH] + (args[1:] if named else args))
                    self.assertEqual(main_arguments(result), ["a"])
                    self.assertEqual(result.returncode, 0)
                else:
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 2, result)
                    self.assertEqual(lines[0], f"Error loading: {path}")
                    # The system's reason: module not found.
                    self.assertTrue(lines[1].endswith("(0x7e)"), result)
                    self.assertNoVm(result)
                    self.assertEqual(result.returncode, 1)

    def test_library_without_both_entry_points(self):
        program = self.home("nodefault", {"bin/java.dll": "", "bin/hotspot/jvm.dll": "nodefault"})
        result = self.launch(program, "standin.PrintArgs")
        path = self.win(program.parent) + "\\hotspot\\jvm.dll"
        self.assertEqual(result.stderr, f"Can't find JNI interfaces in: {path}\n")
        self.assertNoVm(result)
        self.assertEqual(result.returncode, 1)

    def test_composed_path_of_259_characters_fits_and_of_260_does_not(self):
        base = self.win(self.session.root / "long")
        for length, loads in ((259, True), (260, False)):
            with self.subTest(length=length):
                # The library path is the home and "\bin\hotspot\jvm.dll".
                pad = "p" * (length - len(base) - 1 - len("\\bin\\hotspot\\jvm.dll"))
                program = self.home(f"long/{pad}", {"bin/java.dll": "",
                                                    "bin/hotspot/jvm.dll": "standin"},
                                    program="lm.exe")
                library = self.win(program.parent.parent) + "\\bin\\hotspot\\jvm.dll"
                self.assertEqual(len(library), length)
                result = self.launch(program, "standin.PrintArgs", trace=True)
                if loads:
                    self.assertIn(f"Path to JVM is {library}\n", result.stdout)
                    self.assertEqual(result.returncode, 0, result)
                    self.assertVm(result, created=True)
                else:
                    self.assertEqual(result.stderr, TOO_LONG.format(library))
                    self.assertNoVm(result)
                    self.assertEqual(result.returncode, 1)

    def test_program_in_a_drive_root_uses_the_drives_jre(self):
        drive = self.session.drive_c
        shutil.copy(LAUNCH_MAIN, drive / "lm.exe")
        (drive / "jre" / "bin" / "hotspot").mkdir(parents=True)
        (drive / "jre" / "bin" / "java.dll").write_text("")
        shutil.copy(LIBRARIES["standin"], drive / "jre" / "bin" / "hotspot" / "jvm.dll")
        (drive / "work").mkdir()
        result = self.launch("C:\\lm.exe", "standin.PrintArgs", "a", trace=True,
                             cwd=drive / "work")
        self.assertEqual(result.stdout.splitlines()[:2],
                         [BANNER, "Path to JVM is \\jre\\bin\\hotspot\\jvm.dll"])
        self.assertEqual(main_arguments(result), ["a"])
        self.assertEqual(result.returncode, 0, result)
        # The program name is what follows the last backslash.
        result = self.launch("C:\\lm.exe", "-help", cwd=drive / "work")
        self.assertEqual(result.stdout, texts.usage("lm.exe"))

    # ---- Options -----------------------------------------------------------

    def test_option_translations(self):
        cases = [
            # launcher options, what the virtual machine receives after the class path
            (["-verbosegc"], ["-verbose:gc"]),
            (["-t"], ["-Xt"]),
            (["-tm"], ["-Xtm"]),
            (["-tx"], ["-tx"]),
            (["-debug"], ["-Xdebug"]),
            (["-noclassgc"], ["-Xnoclassgc"]),
            (["-Xfuture"], ["-Xverify:all"]),
            (["-Xfuturex"], ["-Xfuturex"]),
            (["-verify"], ["-Xverify:all"]),
            (["-verifyremote"], ["-Xverify:remote"]),
            (["-noverify"], ["-Xverify:none"]),
            (["-prof"], ["-Xrunhprof:cpu=old,file=java.prof"]),
            (["-prof:app.prof"], ["-Xrunhprof:cpu=old,file=app.prof"]),
            (["-prof:"], ["-Xrunhprof:cpu=old,file="]),
            (["-profile"], ["-Xrunhprof:cpu=old,file=le"]),
            (["-ss"], ["-Xss"]),
            (["-ss512k"], ["-Xss512k"]),
            (["-ssx"], ["-Xssx"]),
            (["-oss400k"], ["-Xoss400k"]),
            (["-ms"], ["-Xms"]),
            (["-ms16m"], ["-Xms16m"]),
            (["-mx64m"], ["-Xmx64m"]),
            (["-Xmx64m"], ["-Xmx64m"]),
            (["-CP"], ["-CP"]),
            (["-Jar"], ["-Jar"]),
            (["-Help"], ["-Help"]),
            (["-"], ["-"]),
            # -server and -client choose the kind of virtual machine.
            (["-server"], []),
            (["-Dx=1", "-client"], ["-Dx=1"]),
            (["-Dservice.stop.port=9000"], ["-Dservice.stop.port=9000"]),
            (["-cp", "a;b"], ["-Djava.class.path=a;b"]),
            (["-classpath", "-x"], ["-Djava.class.path=-x"]),
            (["-cp", ""], ["-Djava.class.path="]),
            (["-Dx=1", "-hotspot", "-classic"], ["-Dx=1", "-hotspot", "-classic"]),
        ]
        for args, options in cases:
            with self.subTest(args=args):
                result = self.launch(self.std, *args, "standin.PrintArgs")
                self.assertEqual(vm_options(result), [CLASS_PATH] + options)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 0)

    def test_class_paths_in_order(self):
        jar = self.make_jar("order.jar", "standin-jar\nMETA-INF/MANIFEST.MF\n"
                                         "Main-Class: standin.PrintArgs\n")
        result = self.launch(self.std, "-jar", "-cp", "given", "-Dx=1", jar, "a",
                             env={"CLASSPATH": "env;cp"})
        self.assertEqual(vm_options(result), [
            "-Djava.class.path=env;cp", "-Djava.class.path=given", "-Dx=1",
            f"-Djava.class.path={jar}"])
        self.assertEqual(main_arguments(result), ["a"])
        self.assertEqual(result.returncode, 0, result)

    def test_options_no_longer_supported_are_dropped_with_a_warning(self):
        for option in ("-checksource", "-cs", "-noasyncgc"):
            with self.subTest(option):
                result = self.launch(self.std, "-Dx=1", option, "standin.PrintArgs", "a")
                self.assertEqual(result.stderr, f"Warning: {option} option is no longer supported.\n")
                self.assertEqual(vm_options(result), [CLASS_PATH, "-Dx=1"])
                self.assertEqual(main_arguments(result), ["a"])
                self.assertEqual(result.returncode, 0)

    def test_class_path_option_without_a_value(self):
        for option in ("-cp", "-classpath"):
            with self.subTest(option):
                result = self.launch(self.std, "-Dx=1", option)
                self.assertEqual(result.stderr, f"{option} requires class path specification\n")
                self.assertEqual(result.stdout, LAUNCH_USAGE)
                self.assertEqual(result.returncode, 1)

    def test_help_options_print_the_usage(self):
        for option in ("-help", "-h", "-?"):
            with self.subTest(option):
                result = self.launch(self.std, "-Dx=1", option, "standin.PrintArgs")
                self.assertEqual(result.stdout, LAUNCH_USAGE)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 0)
        result = self.launch(self.std, "-help", "-version")
        self.assertEqual(result.stdout, LAUNCH_USAGE)
        self.assertEqual(result.returncode, 0)

    def test_full_version(self):
        result = self.launch(self.std, "-Dx=1", "-fullversion", "standin.PrintArgs")
        self.assertEqual(result.stderr, 'launch_main.exe full version "1.2"\n')
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 0)

    def test_extended_usage_copies_xusage_beside_the_library(self):
        program = self.home("xusage", {"bin/java.dll": "", "bin/hotspot/jvm.dll": "standin"})
        xusage = program.parent / "hotspot" / "Xusage.txt"
        long_text = "".join(f"    -Xoption{i:02}   what option {i} does\n" for i in range(12))
        self.assertGreater(len(long_text), 3 * 128)
        for name, text in (("long", long_text), ("empty", "")):
            with self.subTest(name):
                xusage.write_text(text)
                result = self.launch(program, "-X", "standin.PrintArgs")
                self.assertEqual(result.stdout, text)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 0)
        xusage.unlink()
        result = self.launch(program, "-X")
        self.assertEqual(result.stderr, f"Can't open {self.win(xusage)}\n")
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 1)

    # ---- Version -------------------------------------------------------------

    def test_version(self):
        version = 'java version "1.2.2"\nStandin VM (standin mode)\n'
        cases = [
            # arguments, standard error, options after the class path
            (["-version"], version, []),
            (["-Dx=1", "-version", "standin.PrintArgs"], version, ["-Dx=1"]),
            (["-version", "-Xstandin:noinfo", "-help"], version, []),
            (["-Xstandin:noinfo", "-version"], "", ["-Xstandin:noinfo"]),
            (["-Djava.version=9", "-Djava.vm.name=Other", "-Djava.vm.info=mixed", "-version"],
             'java version "9"\nOther (mixed)\n',
             ["-Djava.version=9", "-Djava.vm.name=Other", "-Djava.vm.info=mixed"]),
        ]
        for args, stderr, options in cases:
            with self.subTest(args=args):
                result = self.launch(self.std, *args)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(vm_options(result), [CLASS_PATH] + options)
                lines = standin_lines(result)
                self.assertFalse([line for line in lines if line.startswith("main")], result)
                self.assertNotIn("detached", lines)
                self.assertVm(result, created=True)
                self.assertEqual(result.returncode, 0)

    def test_version_values_are_cut_to_their_buffers(self):
        accented = "\u00e9"  # two bytes in modified UTF-8
        cases = [
            # java.version, java.vm.name, java.vm.info, and what is printed of each
            ("v" * 127, "n" * 255, "i" * 255, "v" * 127, "n" * 255, "i" * 255),
            ("v" * 128, "n" * 256, "i" * 256, "v" * 127, "n" * 255, "i" * 255),
            ("v" * 300, "n" * 300, "i" * 300, "v" * 127, "n" * 255, "i" * 255),
            # A character that does not fit whole is left out.
            ("v" * 125 + accented, "n", "i", "v" * 125 + accented, "n", "i"),
            ("v" * 126 + accented, "n" * 254 + accented, "i", "v" * 126, "n" * 254, "i"),
        ]
        for version, name, info, shown_version, shown_name, shown_info in cases:
            with self.subTest(lengths=(len(version), len(name), len(info))):
                result = self.launch(self.std, f"-Djava.version={version}",
                                     f"-Djava.vm.name={name}", f"-Djava.vm.info={info}", "-version")
                # The values arrive as modified UTF-8.
                expected = f'java version "{shown_version}"\n{shown_name} ({shown_info})\n'
                self.assertEqual(result.stderr, expected.encode("utf-8").decode("latin-1"))
                self.assertVm(result, created=True)
                self.assertEqual(result.returncode, 0)

    def test_version_with_an_exception_pending(self):
        result = self.launch(self.std, "-Xstandin:hide=java/lang/System", "-version")
        self.assertEqual(result.stderr, described("java.lang.NoClassDefFoundError", "java/lang/System"))
        self.assertVm(result, created=True)
        self.assertEqual(result.returncode, 1)

    # ---- Trace -----------------------------------------------------------------

    def test_trace_of_a_class_run(self):
        options = [f"-Dp{i}=v{i}" for i in range(10)]
        result = self.launch(self.std, *options, "standin.PrintArgs", "a", "-b", "", trace=True)
        library = self.win(self.std.parent) + "\\hotspot\\jvm.dll"
        all_options = [CLASS_PATH] + options + ["-Dsun.java.command=standin.PrintArgs a -b "] + END_HOOKS
        expected = [BANNER, f"Path to JVM is {library}", "JavaVM args:",
                    "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 15"]
        expected += [f"    option[{i:2}] = '{text}'" for i, text in enumerate(all_options)]
        expected += ["standin: init version=0x00010002 nOptions=15 ignoreUnrecognized=JNI_FALSE"]
        expected += [f"standin: option[{i}]={text}" for i, text in enumerate(all_options)]
        expected += ["standin: created",
                     "N micro seconds to InitializeJVM",
                     "Main-Class is 'standin.PrintArgs'",
                     "Apps' argc is 3",
                     "    argv[ 0] = 'a'",
                     "    argv[ 1] = '-b'",
                     "    argv[ 2] = ''",
                     "N micro seconds to load main class",
                     BANNER,
                     "standin: main standin/PrintArgs begins (3 arguments)",
                     "standin: arg[0]=a",
                     "standin: arg[1]=-b",
                     "standin: arg[2]=",
                     "standin: main standin/PrintArgs returns",
                     "standin: detached",
                     "standin: destroyed"]
        self.assertEqual(without_timings(result.stdout).splitlines(), expected)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)

    def test_trace_of_a_jar_run_shows_no_main_class(self):
        jar = self.make_jar("trace.jar", "standin-jar\nMETA-INF/MANIFEST.MF\n"
                                         "Main-Class: standin.PrintArgs\n")
        result = self.launch(self.std, "-jar", jar, "x", trace=True, env={"CLASSPATH": "c"})
        lines = without_timings(launcher_stdout(result)).splitlines()
        self.assertEqual(lines[3:], [
            "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 6",
            "    option[ 0] = '-Djava.class.path=c'",
            f"    option[ 1] = '-Djava.class.path={jar}'",
            f"    option[ 2] = '-Dsun.java.command={jar} x'",
            "    option[ 3] = '-Dsun.java.launcher=tether'",
            "    option[ 4] = 'exit'",
            "    option[ 5] = 'abort'",
            "N micro seconds to InitializeJVM",
            "Main-Class is ''",
            "Apps' argc is 1",
            "    argv[ 0] = 'x'",
            "N micro seconds to load main class",
            BANNER])
        self.assertEqual(main_arguments(result), ["x"])
        self.assertEqual(result.returncode, 0)

    def test_trace_switch_needs_only_the_variable(self):
        library = self.win(self.std.parent) + "\\hotspot\\jvm.dll"
        for value in ("", "0", "anything"):
            with self.subTest(value=value):
                result = self.launch(self.std, "-fullversion", env={"_JAVA_LAUNCHER_DEBUG": value})
                self.assertEqual(result.stdout, f"{BANNER}\nPath to JVM is {library}\n")
        result = self.launch(self.std, "-fullversion")
        self.assertEqual(result.stdout, "")

    def test_no_timing_lines_without_a_main_class(self):
        for args in (["-version"], ["-Dx=1"]):
            with self.subTest(args=args):
                result = self.launch(self.std, *args, trace=True)
                self.assertNotIn("micro seconds", result.stdout)
                self.assertVm(result, created=True)

    # ---- Main sequence ---------------------------------------------------------

    def test_application_arguments_reach_main_in_order(self):
        args = ["a", "-b", "-cp", "-version", "-X", "-help", "", "x y", "caf\u00e9"]
        result = self.launch(self.std, "-Dx=1", "standin.PrintArgs", *args)
        self.assertEqual(main_arguments(result), args)
        self.assertEqual(vm_options(result), [CLASS_PATH, "-Dx=1"])
        self.assertEqual(result.returncode, 0)

    def test_ends_of_the_main_sequence(self):
        good = self.make_jar("good.jar", "standin-jar\r\nMETA-INF/MANIFEST.MF\r\n"
                                         "Manifest-Version: 1.0\r\nMain-Class: standin.PrintArgs\r\n")
        lower = self.make_jar("lower.jar", "standin-jar\nMETA-INF/MANIFEST.MF\n"
                                           "main-class: standin/PrintArgs\n")
        bare = self.make_jar("bare.jar", "standin-jar\nMain-Class: standin.PrintArgs\n")
        nomain = self.make_jar("nomain.jar", "standin-jar\nMETA-INF/MANIFEST.MF\n"
                                             "Manifest-Version: 1.0\n\nMain-Class: standin.PrintArgs\n")
        missing_class = self.make_jar("missing-class.jar", "standin-jar\nMETA-INF/MANIFEST.MF\n"
                                                           "Main-Class: com.example.Missing\n")
        text = self.make_jar("text.jar", "just some text\n")
        empty = self.make_jar("empty.jar", "")
        directory = self.make_jar("directory.jar", "dir")
        absent = self.make_jar("absent.jar", None)
        thrown = described("java.lang.RuntimeException", "standin.Throws.main failed on purpose")
        usage = {"stdout": LAUNCH_USAGE}
        cases = [
            # name, arguments, standard error, exit code, VM created, main's arguments,
            # what else must hold ("jars": the JarFiles opened, each closed at
            # once; none without it)
            ("class runs", ["standin.PrintArgs", "a"], "", 0, True, ["a"], {}),
            ("slashed class name", ["standin/PrintArgs", "a"], "", 0, True, ["a"], {}),
            ("jar runs", ["-jar", good, "a", "-b"], "", 0, True, ["a", "-b"], {"jars": [good]}),
            ("attribute name in any case", ["-jar", lower, "a"], "", 0, True, ["a"],
             {"jars": [lower]}),
            ("a jar that does not close has been read", ["-Xstandin:failclose", "-jar", good, "a"],
             "", 0, True, ["a"], {"jars": [good]}),
            ("class missing", ["com.example.Missing", "a"],
             described("java.lang.NoClassDefFoundError", "com/example/Missing"), 1, True, [], {}),
            ("empty class name", ["", "a"], described("java.lang.NoClassDefFoundError", ""),
             1, True, [], {}),
            ("no main, exception pending", ["standin.NoMain"],
             "No main method found in specified class.\n", 1, True, [], {}),
            ("no main, nothing pending", ["standin.NoMainQuiet"],
             "No main method found in specified class.\n", 1, True, [], {}),
            ("main throws", ["standin.Throws"], thrown, 1, True, [], {}),
            ("arguments not converted", ["-Xstandin:hide=java/lang/String", "standin.PrintArgs", "a"],
             described("java.lang.NoClassDefFoundError", "java/lang/String"), 1, True, [], {}),
            ("jar without manifest", ["-jar", bare], texts.no_manifest_attribute(bare), 1, True, [],
             {"jars": [bare]}),
            ("manifest without Main-Class", ["-jar", nomain], texts.no_manifest_attribute(nomain),
             1, True, [], {"jars": [nomain]}),
            # The read fails after the jar opened: it is closed all the same.
            ("manifest not read", ["-Xstandin:failmanifest", "-jar", good],
             texts.no_manifest_attribute(good), 1, True, [], {"jars": [good]}),
            ("jar names a missing class", ["-jar", missing_class],
             described("java.lang.NoClassDefFoundError", "com/example/Missing"), 1, True, [],
             {"jars": [missing_class]}),
            # The exception pending from opening the jar is not described.
            ("file is no jar", ["-jar", text], texts.no_manifest_attribute(text), 1, True, [], {}),
            ("empty file", ["-jar", empty], texts.no_manifest_attribute(empty), 1, True, [], {}),
            ("directory", ["-jar", directory], texts.no_manifest_attribute(directory), 1, True, [], {}),
            ("no such file", ["-jar", absent], texts.no_manifest_attribute(absent), 1, True, [], {}),
            ("jar classes missing", ["-Xstandin:hide=java/util/jar/JarFile", "-jar", good],
             texts.no_manifest_attribute(good), 1, True, [], {}),
            ("main class name not read", ["-Xstandin:noutfchars", "-jar", good],
             described("java.lang.OutOfMemoryError",
                       "GetStringUTFChars refused by -Xstandin:noutfchars"), 1, True, [],
             {"jars": [good]}),
            ("creation refused", ["-Xstandin:refuse", "standin.PrintArgs"],
             "Could not create the Java virtual machine.\n", 1, False, [], {"status": "-6"}),
            ("creation fails", ["-Xstandin:fail", "standin.PrintArgs"],
             "Could not create the Java virtual machine.\n", 1, False, [], {"status": "-1"}),
            ("detach fails", ["-Xstandin:nodetach", "standin.PrintArgs", "a"],
             "Could not detach main thread.\n", 1, True, ["a"], {}),
            ("nothing to run", [], "", 1, True, [], usage),
            ("options only", ["-Dx=1"], "", 1, True, [], usage),
            ("jar option only", ["-jar"], "", 1, True, [], usage),
        ]
        for name, args, stderr, code, created, arguments, extra in cases:
            with self.subTest(name):
                result = self.launch(self.std, *args)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(result.returncode, code)
                self.assertVm(result, created)
                self.assertEqual(main_arguments(result), arguments)
                self.assertEqual(jar_files(result), each_closed_at_once(extra.get("jars", [])), result)
                lines = standin_lines(result)
                # Only a main that returned has its thread detached.
                self.assertEqual("detached" in lines, code == 0, result)
                if "status" in extra:
                    self.assertIn(f"not created ({extra['status']})", lines)
                if "stdout" in extra:
                    self.assertEqual(launcher_stdout(result), extra["stdout"])
                    self.assertFalse([line for line in lines if line.startswith("main")])
                else:
                    self.assertEqual(launcher_stdout(result), "")

    def test_stop_port_classes(self):
        """The stand-in's applications for the service tests."""
        port = free_port()
        flag = self.session.root / "deaf.flag"
        cases = [
            # class, extra options, lines after "listening on"/"not listening", stop by
            ("standin.StopListener", [], [f"connection on {port}"], "connect"),
            ("standin.SlowStop", ["-Dstandin.slow.millis=300"],
             [f"connection on {port}", "stopping in 300 ms"], "connect"),
            ("standin.Deaf", ["-Dstandin.deaf.millis=200"], ["200 ms passed"], None),
            ("standin.Deaf", [f"-Dstandin.deaf.file={self.win(flag)}"],
             [f"{self.win(flag)} appeared"], "file"),
        ]
        for name, options, tail, stop in cases:
            with self.subTest(name, options=options):
                running = proc.RunningProgram(self.session.start_program(
                    self.std, f"-Dservice.stop.port={port}", *options, name), wine.normalise)
                try:
                    ready = "not listening" if name == "standin.Deaf" else f"listening on {port}"
                    running.wait_for_text(STANDIN + ready)
                    if stop == "connect":
                        socket.create_connection(("127.0.0.1", port), timeout=10).close()
                    elif stop == "file":
                        flag.write_text("")
                    code = running.finish(timeout=30)
                finally:
                    running.kill()
                lines = [line[len(STANDIN):].rstrip("\n") for line in running.stdout
                         if line.startswith(STANDIN)]
                start = lines.index(ready)
                self.assertEqual(lines[start + 1:], tail + [
                    f"main {name.replace('.', '/')} returns", "detached", "destroyed"])
                self.assertEqual(code, 0, running.err())

    def test_taken_stop_port_ends_main_with_an_exception(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            result = self.launch(self.std, f"-Dservice.stop.port={port}", "standin.StopListener")
        self.assertTrue(result.stderr.startswith(
            'Exception in thread "main" java.net.BindException: cannot listen on'), result)
        self.assertVm(result, created=True)
        self.assertEqual(result.returncode, 1)

    def test_standin_log_beside_the_library_repeats_its_lines(self):
        program = self.home("logged", {"bin/java.dll": "", "bin/hotspot/jvm.dll": "standin"})
        log = program.parent / "hotspot" / "standin.log"
        result = self.launch(program, "standin.Throws")
        self.assertEqual(log.read_text(encoding="latin-1"),
                         "".join(STANDIN + line + "\n" for line in standin_lines(result)[:-1])
                         + result.stderr + STANDIN + "destroyed\n")

