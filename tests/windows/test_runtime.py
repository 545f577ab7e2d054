"""Where the Windows build finds a runtime beyond its application home and
the registered runtime of old, under Wine with the stand-in: the registry
keys that present-day installers write (both roots, both views), JAVA_HOME,
java.exe on PATH (Wine puts WINEPATH in front of it), the [java] home of
the INI file, and libraries built for the other machine. The stand-in of
the other machine is a copy of this build's whose PE header names the
other one: the launcher reads the header and never loads it."""

import os
import shutil

from support import ini, layout, wine
from support.build import BUILD, PROGRAMS

LAUNCH_MAIN = PROGRAMS / "launch_main.exe"
TETHER = BUILD / "tether.exe"
STANDIN = PROGRAMS / "jvm.dll"
SIBLING_JVM = PROGRAMS / "jvm-sibling.dll"
SIBLING = PROGRAMS / "sibling.dll"

X64 = 0x8664
X86 = 0x014c
NAMES = {X64: "64-bit (x64)", X86: "32-bit (x86)"}

R1 = "Error opening registry key 'Software\\JavaSoft\\Java Runtime Environment'\n"
REGISTRY_KEYS = "the JavaSoft and Eclipse Adoptium registry keys (HKLM, HKCU, both views)"
BANNER = "----_JAVA_LAUNCHER_DEBUG----"
CLEARED_KEYS = ["Software\\JavaSoft", "Software\\Eclipse Adoptium"]


def pe_machine(data):
    offset = int.from_bytes(data[0x3c:0x40], "little")
    return offset + 4, int.from_bytes(data[offset + 4:offset + 6], "little")


OWN = pe_machine(LAUNCH_MAIN.read_bytes())[1]
OTHER = X86 if OWN == X64 else X64
# Registry views as reg.exe names them: this build's own and the other.
OWN_VIEW = "/reg:64" if OWN == X64 else "/reg:32"
OTHER_VIEW = "/reg:32" if OWN == X64 else "/reg:64"


def library_path(result):
    for line in result.stdout.splitlines():
        if line.startswith("Path to JVM is "):
            return line[len("Path to JVM is "):]
    return None


def wrong_machine(library):
    return (f"{library} is a {NAMES[OTHER]} library, which this {NAMES[OWN]} build of tether "
            f"cannot load: use the {NAMES[OTHER]} build of tether.\n")


class RuntimeSearchTest(wine.SuiteTestCase):

    @classmethod
    def setUpClass(cls):
        for name in ("CLASSPATH", "_JAVA_LAUNCHER_DEBUG", "JAVA_HOME", "WINEPATH"):
            os.environ.pop(name, None)
        super().setUpClass()
        root = cls.session.root
        cls.program = layout.install(root / "app" / "bin", LAUNCH_MAIN, "launch_main.exe")
        cls.homes = {}
        for name in ("jdk9", "jdk11", "jdk17", "jdk21", "jre8", "temurin", "user"):
            cls.runtime(name)
        cls.runtime("jdk8", below="jre")
        cls.runtime("other", machine=OTHER)
        cls.runtime("other2", machine=OTHER)

    @classmethod
    def runtime(cls, name, kind="server", machine=None, below=None, root=None):
        """A runtime home: bin\\java.dll and bin\\<kind>\\jvm.dll (in its jre
        for a JDK 8 home), the stand-in patched to machine if given; its
        Windows path."""
        home = (root or cls.session.root / "runtimes") / name
        runtime = home / below if below else home
        (runtime / "bin" / kind).mkdir(parents=True)
        (runtime / "bin" / "java.dll").write_text("")
        data = bytearray(STANDIN.read_bytes())
        if machine is not None:
            at, _ = pe_machine(data)
            data[at:at + 2] = machine.to_bytes(2, "little")
        (runtime / "bin" / kind / "jvm.dll").write_bytes(bytes(data))
        cls.homes[name] = cls.session.windows_path(home)
        return cls.homes[name]

    def library(self, name, below=None, kind="server"):
        home = self.homes[name] + ("\\" + below if below else "")
        return f"{home}\\bin\\{kind}\\jvm.dll"

    def clear_registry(self):
        for root in ("HKLM", "HKCU"):
            for key in CLEARED_KEYS:
                for view in ("/reg:64", "/reg:32"):
                    self.session.run("reg", "delete", f"{root}\\{key}", "/f", view)

    def set_registry(self, entries):
        """(key below the root with the root first, value name, value, view)."""
        self.clear_registry()
        for key, name, value, view in entries:
            value = value.format(**self.homes)
            for attempt in range(3):
                done = self.session.run("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value,
                                        "/f", view)
                if done.returncode == 0:
                    break
            self.assertEqual(done.returncode, 0, done)

    def launch(self, *args, env=None, program=None):
        extra = {"_JAVA_LAUNCHER_DEBUG": "1"}
        extra.update(env or {})
        result = self.session.run(program or self.program, *args, env=extra)
        self.assertNotIn("standin: FATAL", result.stderr, result)
        return result

    def assertRan(self, result, library):
        self.assertEqual(library_path(result), library, result)
        self.assertIn("standin: created", result.stdout, result)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result)

    def app_home(self):
        return self.session.windows_path(self.program.parent.parent)

    def looked_at(self, java_home="not set", on_path="none", passed_over=0):
        keys = REGISTRY_KEYS
        if passed_over:
            homes = "home holds" if passed_over == 1 else "homes hold"
            keys += f", whose {passed_over} registered {homes} no runtime for this build"
        home = self.app_home()
        return (f"Also looked at: {home} and {home}\\jre, {keys}, JAVA_HOME ({java_home}), "
                f"java.exe on PATH ({on_path}).\n")

    # ---- The registry ------------------------------------------------------

    def test_registry_layouts_of_present_day_installers(self):
        jdk = "HKLM\\Software\\JavaSoft\\JDK"
        old_jre = "HKLM\\Software\\JavaSoft\\Java Runtime Environment"
        old_jdk = "HKLM\\Software\\JavaSoft\\Java Development Kit"
        temurin = "Software\\Eclipse Adoptium"
        own, other = OWN_VIEW, OTHER_VIEW
        cases = [
            # name, registry entries, the library loaded
            ("Oracle JDK: JavaSoft\\JDK and its CurrentVersion",
             [(jdk, "CurrentVersion", "17", own), (jdk + "\\17", "JavaHome", "{jdk17}", own),
              (jdk + "\\21", "JavaHome", "{jdk21}", own)], self.library("jdk17")),
            ("a CurrentVersion whose home is gone: the highest version, as a number",
             [(jdk, "CurrentVersion", "22", own), (jdk + "\\22", "JavaHome", "C:\\gone", own),
              (jdk + "\\9", "JavaHome", "{jdk9}", own), (jdk + "\\17.0.2", "JavaHome", "{jdk17}", own),
              (jdk + "\\11", "JavaHome", "{jdk11}", own)], self.library("jdk17")),
            ("Java 8 runtime: 1.8 and its update, with RuntimeLib",
             [(old_jre, "CurrentVersion", "1.8", own),
              (old_jre + "\\1.8", "JavaHome", "{jre8}", own),
              (old_jre + "\\1.8", "RuntimeLib", "{jre8}\\bin\\server\\jvm.dll", own),
              (old_jre + "\\1.8.0_392", "JavaHome", "{jre8}", own)], self.library("jre8")),
            ("Java 8 runtime known only by its RuntimeLib",
             [(old_jre + "\\1.8.0_392", "RuntimeLib", "{jre8}\\bin\\client\\jvm.dll", own)],
             self.library("jre8")),
            ("Java 8 JDK: the runtime in its jre",
             [(old_jdk, "CurrentVersion", "1.8", own), (old_jdk + "\\1.8", "JavaHome", "{jdk8}", own)],
             self.library("jdk8", below="jre")),
            ("Red Hat and Amazon: JavaSoft\\JRE",
             [("HKLM\\Software\\JavaSoft\\JRE\\11.0.21", "JavaHome", "{jdk11}", own)],
             self.library("jdk11")),
            ("Temurin's own key, its Path ending in a backslash",
             [(f"HKLM\\{temurin}\\JDK\\17.0.9.9\\hotspot\\MSI", "Path", "{temurin}\\", own)],
             self.library("temurin")),
            ("Temurin installed for one user, under HKCU",
             [(f"HKCU\\{temurin}\\JRE\\21.0.1.12\\hotspot\\MSI", "Path", "{user}", own)],
             self.library("user")),
            ("HKLM before HKCU",
             [(f"HKCU\\{temurin}\\JDK\\21\\hotspot\\MSI", "Path", "{user}", own),
              (f"HKLM\\{temurin}\\JDK\\17\\hotspot\\MSI", "Path", "{temurin}", own)],
             self.library("temurin")),
            ("the other registry view is read too",
             [(jdk + "\\17", "JavaHome", "{jdk17}", other)], self.library("jdk17")),
            ("this build's own view first",
             [(jdk + "\\21", "JavaHome", "{jdk21}", other), (jdk + "\\11", "JavaHome", "{jdk11}", own)],
             self.library("jdk11")),
            ("a runtime of the other machine is passed over",
             [(jdk + "\\21", "JavaHome", "{other}", own), (jdk + "\\11", "JavaHome", "{jdk11}", other)],
             self.library("jdk11")),
        ]
        for name, entries, library in cases:
            with self.subTest(name):
                self.set_registry(entries)
                self.assertRan(self.launch("standin.PrintArgs"), library)

    def test_only_runtimes_of_the_other_machine_say_which_build_to_use(self):
        self.set_registry([("HKLM\\Software\\JavaSoft\\JDK\\21", "JavaHome", "{other}", OWN_VIEW),
                           ("HKLM\\Software\\JavaSoft\\JDK\\17", "JavaHome", "{other2}", OTHER_VIEW)])
        result = self.launch("standin.PrintArgs")
        self.assertEqual(result.stderr, wrong_machine(self.library("other")), result)
        self.assertNotIn("standin:", result.stdout, result)
        self.assertEqual(result.returncode, 1)

    def test_nothing_found_names_the_first_failure_and_what_else_was_looked_at(self):
        self.set_registry([("HKLM\\Software\\JavaSoft\\JDK\\17", "JavaHome", "C:\\gone", OWN_VIEW)])
        result = self.launch("standin.PrintArgs", env={"JAVA_HOME": "C:\\nowhere"})
        self.assertEqual(result.stderr, R1 + self.looked_at("C:\\nowhere", passed_over=1), result)
        self.assertEqual((result.returncode, result.stdout.splitlines()), (1, [BANNER]), result)

    # ---- JAVA_HOME and PATH -----------------------------------------------

    def test_java_home_and_path(self):
        root = self.session.root
        # A folder of stubs as an installer puts on PATH; the runtime above
        # it would be taken if the stubs were followed.
        stub = self.runtime("Java", root=root / "stubs" / "Oracle")
        (root / "stubs" / "Oracle" / "Java" / "javapath").mkdir()
        (root / "stubs" / "Oracle" / "Java" / "javapath" / "java.exe").write_text("")
        real = self.runtime("jdk-on-path", root=root / "runtimes")
        (root / "runtimes" / "jdk-on-path" / "bin" / "java.exe").write_text("")
        jdk17 = self.homes["jdk17"]
        cases = [
            # name, environment, the library loaded (None: none found), stderr
            ("JAVA_HOME", {"JAVA_HOME": jdk17}, self.library("jdk17"), ""),
            ("JAVA_HOME with a backslash at its end", {"JAVA_HOME": jdk17 + "\\"},
             self.library("jdk17"), ""),
            ("java.exe on PATH, resolved to its home", {"WINEPATH": real + "\\bin"},
             self.library("jdk-on-path"), ""),
            ("JAVA_HOME before PATH", {"JAVA_HOME": jdk17, "WINEPATH": real + "\\bin"},
             self.library("jdk17"), ""),
            ("the stub folder is skipped", {"WINEPATH": f"{stub}\\javapath;{real}\\bin"},
             self.library("jdk-on-path"), ""),
            ("only the stub folder", {"WINEPATH": f"{stub}\\javapath"}, None,
             R1 + self.looked_at()),
        ]
        self.clear_registry()
        for name, env, library, stderr in cases:
            with self.subTest(name):
                result = self.launch("standin.PrintArgs", env=env)
                if library is None:
                    self.assertEqual((result.returncode, result.stderr), (1, stderr), result)
                else:
                    self.assertRan(result, library)

    # ---- Where the runtime's library finds what it imports ------------------

    def test_the_runtimes_library_imports_only_from_its_own_folders_and_the_system(self):
        """jvm-sibling.dll imports sibling.dll, as a runtime's jvm.dll imports
        the C runtime's libraries from the runtime's bin folder: found there,
        and nowhere else that others may write."""
        root = self.session.root / "imports"
        own = self.runtime("imports-own", root=root)
        lost = self.runtime("imports-lost", root=root)
        for name in ("imports-own", "imports-lost"):
            shutil.copy(SIBLING_JVM, root / name / "bin" / "server" / "jvm.dll")
        shutil.copy(SIBLING, root / "imports-own" / "bin" / "sibling.dll")
        planted = root / "planted"
        planted.mkdir()
        shutil.copy(SIBLING, planted / "sibling.dll")
        # Beside the program and in the current directory as well.
        shutil.copy(SIBLING, self.program.parent / "sibling.dll")
        self.clear_registry()
        ran = self.launch("standin.PrintArgs", env={"JAVA_HOME": own})
        self.assertRan(ran, f"{own}\\bin\\server\\jvm.dll")
        library = f"{lost}\\bin\\server\\jvm.dll"
        result = self.session.run(self.program, "standin.PrintArgs", cwd=planted,
                                  env={"JAVA_HOME": lost,
                                       "WINEPATH": self.session.windows_path(planted)})
        self.assertEqual(result.returncode, 1, result)
        self.assertNotIn("standin:", result.stdout, result)
        self.assertTrue(result.stderr.startswith(f"Error loading: {library}\n"), result)
        self.assertTrue(result.stderr.endswith("(0x7e)\n"), result)
        os.remove(self.program.parent / "sibling.dll")

    def test_the_runtimes_later_libraries_come_only_from_its_bin_and_the_system(self):
        """What the runtime loads once it runs (bin\\java.dll and the others
        by full path, what they import, a bare name) is looked for in the
        runtime's bin and the system folder: a library of the same name on
        PATH, beside the program or in the current directory is never
        loaded."""
        root = self.session.root / "later"
        home = self.runtime("later-runtime", root=root)
        bin_folder = root / "later-runtime" / "bin"
        # javaish.dll imports sibling.dll, as bin\\java.dll imports from bin.
        shutil.copy(SIBLING_JVM, bin_folder / "javaish.dll")
        shutil.copy(SIBLING, bin_folder / "sibling.dll")
        planted = root / "planted"
        planted.mkdir()
        beside = self.program.parent
        for folder in (planted, beside):
            shutil.copy(SIBLING, folder / "planted.dll")
        shutil.copy(SIBLING, beside / "sibling.dll")
        self.clear_registry()
        try:
            result = self.session.run(
                self.program, "standin.LoadLibrary", f"{home}\\bin\\javaish.dll", "sibling.dll",
                "planted.dll", "version.dll", cwd=planted,
                env={"JAVA_HOME": home, "WINEPATH": self.session.windows_path(planted)})
        finally:
            for name in ("planted.dll", "sibling.dll"):
                os.remove(beside / name)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result)
        loads = [line for line in result.stdout.splitlines() if line.startswith("standin: ")
                 and "load" in line]
        self.assertEqual(loads, [
            f"standin: loaded {home}\\bin\\javaish.dll from {home}\\bin\\javaish.dll",
            f"standin: loaded sibling.dll from {home}\\bin\\sibling.dll",
            "standin: planted.dll not loaded (126)",
            "standin: loaded version.dll from C:\\windows\\system32\\version.dll"], result)

    # ---- [env] --------------------------------------------------------------

    def test_env_entries_come_before_the_search_and_reach_the_runtime(self):
        app = self.session.root / "envapp"
        tether = app / "bin" / "tether.exe"
        text = ini.ini_text({"servicename": "envapp", "stopport": "9000"},
                            ["standin.PrintEnv", "JAVA_HOME", "FROM_INI", "INHERITED"])
        text += ("[env]\nJAVA_HOME=%RUNTIMES%\\jdk17\nFROM_INI=%TETHER_INI_DIR%\\x;%%\n"
                 "INHERITED=\n")
        layout.install(app / "bin", TETHER, "tether.exe", text, "\r\n")
        self.clear_registry()
        runtimes = self.session.windows_path(self.session.root / "runtimes")
        result = self.launch("-debug", program=tether,
                             env={"RUNTIMES": runtimes, "INHERITED": "old"})
        self.assertEqual(library_path(result), self.library("jdk17"), result)
        folder = self.session.windows_path(app / "bin")
        self.assertIn(f"standin: env JAVA_HOME={runtimes}\\jdk17\n"
                      f"standin: env FROM_INI={folder}\\x;%\n"
                      "standin: env INHERITED not set\n", result.stdout)
        self.assertIn("\n[env]\nJAVA_HOME=%RUNTIMES%\\jdk17\nFROM_INI=%TETHER_INI_DIR%\\x;%%\n"
                      "INHERITED=\n", result.stdout)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result)

    # ---- The [java] home of the INI file ----------------------------------

    def test_configured_home_is_the_only_runtime_considered(self):
        app = self.session.root / "configured"
        tether = app / "bin" / "tether.exe"
        # Runtimes that the search would find, which must not be taken: in
        # the application home and in the registry.
        (app / "bin" / "server").mkdir(parents=True)
        (app / "bin" / "java.dll").write_text("")
        shutil.copy(STANDIN, app / "bin" / "server" / "jvm.dll")
        self.set_registry([("HKLM\\Software\\JavaSoft\\JDK\\21", "JavaHome", "{jdk21}", OWN_VIEW)])
        self.runtime("rt", root=app)
        other = self.runtime("other-configured", machine=OTHER, root=app)
        empty = app / "empty"
        empty.mkdir()
        win_app = self.session.windows_path(app)
        cases = [
            # name, home=, the library loaded (None: none), standard error
            ("absolute", self.homes["jdk17"], self.library("jdk17"), ""),
            ("relative to the INI file's folder", "..\\rt", f"{win_app}\\bin\\..\\rt\\bin\\server\\jvm.dll",
             ""),
            ("a JDK 8 home", self.homes["jdk8"], self.library("jdk8", below="jre"), ""),
            ("holding nothing", "..\\empty", None,
             f"No Java runtime at {win_app}\\bin\\..\\empty, the home that the INI file names: "
             "no bin\\java.dll below it.\n"),
            ("of the other machine", other, None, wrong_machine(f"{other}\\bin\\server\\jvm.dll")),
        ]
        for name, home, library, stderr in cases:
            with self.subTest(name):
                text = ini.ini_text({"servicename": "configured", "stopport": "9000"},
                                    ["standin.PrintArgs", "a"])
                text += f"home={home}\n"
                layout.install(app / "bin", TETHER, "tether.exe", text, "\r\n")
                result = self.launch("-debug", program=tether)
                self.assertIn(f"home={home}\n", result.stdout, result)
                if library is None:
                    self.assertEqual(result.stderr, stderr, result)
                    self.assertNotIn("standin: created", result.stdout, result)
                else:
                    self.assertEqual(library_path(result), library, result)
                    self.assertIn("standin: arg[0]=a", result.stdout, result)
                    self.assertEqual(result.stderr, "", result)
