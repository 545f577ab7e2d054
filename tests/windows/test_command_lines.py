"""Present-day command lines on Windows under Wine, against the stand-in
runtime, for what differs there: the "\\*" class-path wildcard and the ';'
separator, argument files with Windows paths, the main thread's stack
reserve, every main form, and text in the runtime's platform encoding
when its default charset is UTF-8 (a runtime from 18 on)."""

from support import layout, wine
from support.standin import vm_options
from support.standin import lines as standin_lines
from support.build import PROGRAMS

LAUNCH_MAIN = PROGRAMS / "launch_main.exe"


class CommandLineTest(wine.SuiteTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        root = cls.session.root / "app"
        (root / "bin").mkdir(parents=True)
        layout.populate(root, {"bin/java.dll": "", "bin/hotspot/jvm.dll": PROGRAMS / "jvm.dll"})
        cls.program = layout.install(root / "bin", LAUNCH_MAIN, "launch_main.exe")
        cls.work = cls.session.root / "work"
        layout.populate(cls.work, {"lib/b.jar": "", "lib/a.JAR": "", "lib/c.Jar": "", "lib/notes.txt": "",
                                   "empty": "dir"})

    def win(self, path):
        return self.session.windows_path(path)

    def launch(self, *args, cwd=None):
        result = self.session.run(self.program, "-Dservice.stop.port=9000", *args, cwd=cwd or self.work)
        self.assertNotIn("standin: FATAL", result.stderr, result)
        return result

    def test_a_wildcard_stands_for_the_jars_of_its_directory(self):
        lib = self.win(self.work / "lib")
        cases = [
            ([f"{lib}\\*"], f"{lib}\\a.JAR;{lib}\\b.jar"),
            (["lib\\*;x"], "lib\\a.JAR;lib\\b.jar;x"),
            (["lib/*"], "lib/a.JAR;lib/b.jar"),
            (["empty\\*;lib\\*.jar"], "empty\\*;lib\\*.jar"),
        ]
        for value, expanded in cases:
            with self.subTest(value):
                result = self.launch("-cp", *value, "standin.PrintArgs")
                self.assertEqual(vm_options(result)[2], "-Djava.class.path=" + expanded, result)
                self.assertEqual(result.returncode, 0, result)

    def test_an_argument_file_keeps_windows_paths(self):
        argfile = self.work / "args.txt"
        argfile.write_text('-cp "C:\\\\Program Files\\\\app;lib" -Dp=C:\\plain\n'
                           'standin.PrintArgs "a b" C:\\x\\y\n')
        result = self.launch(f"@{self.win(argfile)}", "tail")
        self.assertEqual(vm_options(result)[1:], ["-Dservice.stop.port=9000",
                                                  "-Djava.class.path=C:\\Program Files\\app;lib",
                                                  "-Dp=C:\\plain"], result)
        self.assertIn("arg[0]=a b", standin_lines(result))
        self.assertIn("arg[1]=C:\\x\\y", standin_lines(result))
        self.assertIn("arg[2]=tail", standin_lines(result))

    def test_main_runs_on_a_thread_with_the_asked_stack(self):
        cases = [
            (["-Xss8m"], 8 << 20),
            (["-ss4m"], 4 << 20),
            (["-XX:ThreadStackSize=3072"], 3 << 20),
            # The runtime's own default, which the stand-in answers as 1 MB.
            ([], 1 << 20),
        ]
        for options, reserve in cases:
            with self.subTest(options):
                result = self.launch(*options, "standin.StackSize")
                self.assertIn(f"stack reserve {reserve}", standin_lines(result), result)
                self.assertEqual(result.returncode, 0, result)

    def test_every_main_form_runs(self):
        cases = [
            ("standin.StaticNoArgs", 0, "static main runs", ""),
            ("standin.InstanceMain", 0, "instance main runs on a new instance", ""),
            ("standin.InstanceNoArgs", 0, "instance main runs on a new instance", ""),
            # A private main is passed over, for the next form.
            ("standin.PrivateMain", 0, "instance main runs on a new instance", ""),
            ("standin.NoConstructor", 1, None,
             'Exception in thread "main" java.lang.NoSuchMethodError: <init>\n'),
            ("standin.NoMain", 1, None, "No main method found in specified class.\n"),
        ]
        for name, code, line, stderr in cases:
            with self.subTest(name):
                result = self.launch(name, "x")
                if line is not None:
                    self.assertIn(line, standin_lines(result), result)
                self.assertEqual((result.returncode, result.stderr), (code, stderr), result)

    def test_text_reaches_java_in_the_platform_encoding(self):
        # The console's code page is Windows-1252: "café" arrives as its bytes.
        cases = [
            # A runtime from 18 on: UTF-8 by default, the platform's encoding named.
            (["-Xstandin:utf8default", "-Dsun.jnu.encoding=Cp1252"], "caf\\u00E9"),
            # A runtime that does not name it decodes with its default, as before.
            (["-Xstandin:utf8default", "-Xstandin:nojnu"], "caf\\uFFFD"),
            # Every runtime names it: from the process's code page since
            # JDK-8272352, from the user's locale before; both 1252 here.
            (["-Xstandin:utf8default"], "caf\\u00E9"),
            (["-Xstandin:utf8default", "-Xstandin:oldjnu"], "caf\\u00E9"),
            ([], "caf\\u00E9"),
        ]
        for options, code in cases:
            with self.subTest(options):
                result = self.launch(*options, "standin.PrintCodes", "café")
                self.assertIn(f"code[0]={code}", standin_lines(result), result)
                self.assertEqual(result.returncode, 0, result)

    def test_the_version_text_is_never_cut_inside_a_surrogate_pair(self):
        # 252 characters and a pair of three bytes each in modified UTF-8:
        # the first half would fit the 256-byte buffer, the second not.
        name = "a" * 252 + "\\uD83D\\uDE00"
        result = self.launch("-Xstandin:escapes", f"-Djava.vm.name={name}", "-version")
        self.assertEqual(result.stderr, 'java version "1.2.2"\n' + "a" * 252 + " (standin mode)\n", result)
        self.assertEqual(result.returncode, 0, result)
