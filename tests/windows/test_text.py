"""Text outside the ANSI code page under Wine, with the stand-in runtime:
the executable and its INI file in a CJK folder, a CJK service name from
install to remove, "café" from an INI file in each encoding, long CJK
paths, and the embedded manifest. Wine's system code page here is 1252;
under the manifest the process's is UTF-8. A copy of tether.exe whose
manifest names no code page the system knows stands for a Windows before
1903, which ignores the manifest."""

import os
import pty
import re
import time

from support import layout, wine
from support.build import BUILD, PROGRAMS
from support.ini import ini_text
from support.standin import lines as standin_lines
from support.system import free_port

TETHER = BUILD / "tether.exe"
STANDIN = PROGRAMS / "jvm.dll"
FILEVERSION = PROGRAMS / "fileversion.exe"

SERVICE = "服务测试"
CAFE_UTF8 = "63 61 66 c3 a9"
CAFE_1252 = "63 61 66 e9"


def utf8(text):
    """Output that Session.run read as Latin-1, as the UTF-8 it was."""
    return text.encode("latin-1").decode("utf-8")


def hex_bytes(text, encoding):
    return " ".join(f"{byte:02x}" for byte in text.encode(encoding))


def option_bytes(result):
    """The stand-in's hex line of each option that has bytes past ASCII."""
    found = {}
    for line in standin_lines(result):
        match = re.fullmatch(r"option\[(\d+)\] bytes=(.*)", line)
        if match:
            found[int(match.group(1))] = match.group(2)
    return found


def codes(result):
    return [line.split("=", 1)[1] for line in standin_lines(result) if line.startswith("code[")]


def without_manifest_code_page(path):
    """A copy of tether.exe at path whose manifest asks for a code page
    that no system knows: the manifest is then ignored, as before 1903."""
    data = TETHER.read_bytes()
    asked = b">UTF-8</activeCodePage>"
    assert data.count(asked) == 1
    path.write_bytes(data.replace(asked, b">ANSI8</activeCodePage>"))
    return path


class TextTest(wine.SuiteTestCase):

    def app(self, folder, name, ini, program=TETHER):
        """program as <folder>/bin/<name>.exe beside the stand-in runtime,
        with the INI file's bytes as given (or a text, written in UTF-8)."""
        bin_dir = self.session.root / folder / "bin"
        layout.populate(bin_dir, {"java.dll": "", "hotspot/jvm.dll": STANDIN})
        exe = layout.install(bin_dir, program, f"{name}.exe")
        data = ini if isinstance(ini, bytes) else ini.replace("\n", "\r\n").encode("utf-8")
        exe.with_suffix(".ini").write_bytes(data)
        return exe

    def debug(self, exe):
        result = self.session.run(exe, "-debug")
        self.assertNotIn("standin: FATAL", result.stderr, result)
        return result

    def test_the_manifest_asks_for_utf8_and_long_paths(self):
        result = self.session.run(FILEVERSION, "--manifest", TETHER)
        self.assertEqual(result.returncode, 0, result)
        self.assertRegex(result.stdout, r"<activeCodePage [^>]*>UTF-8</activeCodePage>")
        self.assertRegex(result.stdout, r"<longPathAware [^>]*>true</longPathAware>")

    def test_an_executable_in_a_cjk_folder_reads_its_ini_and_finds_its_runtime(self):
        ini = ini_text({"appname": "app", "servicename": SERVICE, "displayname": "服务 显示",
                        "stopport": 9000},
                       ["-cp", "lib\\服务.jar", "-Dp=café 服务", "standin.PrintCodes", "服务", "café"])
        exe = self.app("服务", "japp", ini)
        result = self.debug(exe)
        out = utf8(result.stdout)
        self.assertEqual(out.splitlines()[:4], [
            self.session.windows_path(exe.with_suffix(".ini")), "appname=app",
            f"servicename={SERVICE}", "displayname=服务 显示"])
        self.assertIn("param02=-Dp=café 服务\n", out)
        self.assertIn("Debugging 服务 显示.\n", out)
        self.assertEqual(option_bytes(result), {
            2: hex_bytes("-Djava.class.path=lib\\服务.jar", "utf-8"),
            3: hex_bytes("-Dp=café 服务", "utf-8"),
            4: hex_bytes("-Dsun.java.command=standin.PrintCodes 服务 café", "utf-8")})
        self.assertEqual(codes(result), ["\\u670D\\u52A1", "caf\\u00E9"])
        self.assertEqual(result.returncode, 0, result)

    def test_cafe_reaches_java_from_every_encoding_of_the_ini_file(self):
        text = ("[service]\r\nappname=cafe\r\nstopport=9000\r\n[java]\r\nparams=3\r\n"
                "param00=-Dp=café\r\nparam01=standin.PrintCodes\r\nparam02=café\r\n")
        files = [
            ("Windows-1252, no mark", text.encode("cp1252")),
            ("UTF-8, no mark", text.encode("utf-8")),
            ("UTF-8 with a mark", b"\xef\xbb\xbf" + text.encode("utf-8")),
            ("UTF-16LE with a mark", b"\xff\xfe" + text.encode("utf-16-le")),
        ]
        legacy = without_manifest_code_page(self.session.root / "legacy.exe")
        # Under the manifest the process's text is UTF-8; where the manifest
        # is ignored it is the ANSI code page, and a legacy file gives its
        # own bytes as before.
        for program, cafe, echoed in [(TETHER, CAFE_UTF8, "utf-8"), (legacy, CAFE_1252, "cp1252")]:
            for index, (title, data) in enumerate(files):
                with self.subTest(program=program.name, file=title):
                    exe = self.app(f"cafe-{program.stem}-{index}", "cafe", data, program)
                    result = self.debug(exe)
                    echo = result.stdout.encode("latin-1").decode(echoed)
                    self.assertIn("param00=-Dp=café\n", echo)
                    command = hex_bytes("-Dsun.java.command=standin.PrintCodes ", "ascii")
                    self.assertEqual(option_bytes(result),
                                     {2: "2d 44 70 3d " + cafe, 3: command + " " + cafe})
                    self.assertEqual(codes(result), ["caf\\u00E9"])
                    self.assertEqual(result.returncode, 0, result)

    def test_an_env_name_past_ascii_reaches_the_application_from_every_encoding(self):
        def text(name):
            return (f"[service]\r\nappname=envname\r\nstopport=9000\r\n[java]\r\nparams=2\r\n"
                    f"param00=standin.PrintEnv\r\nparam01={name}\r\n[env]\r\n{name}=caf\u00e9\r\n")
        wide = "CAF\u00c9_\u670d\u52a1"
        files = [
            ("Windows-1252, no mark", "CAF\u00c9", text("CAF\u00c9").encode("cp1252")),
            ("UTF-8, no mark", wide, text(wide).encode("utf-8")),
            ("UTF-8 with a mark", wide, b"\xef\xbb\xbf" + text(wide).encode("utf-8")),
            ("UTF-16LE with a mark", wide, b"\xff\xfe" + text(wide).encode("utf-16-le")),
        ]
        # Where the manifest is ignored the process's text is Windows-1252,
        # which has no CJK: the name is "CAF\u00c9" from every file there.
        legacy = without_manifest_code_page(self.session.root / "legacy-env.exe")
        runs = [(TETHER, "utf-8", title, name, data) for title, name, data in files]
        cafe = text("CAF\u00c9")
        runs += [(legacy, "cp1252", title, "CAF\u00c9", data) for title, data in [
            ("Windows-1252, no mark", cafe.encode("cp1252")),
            ("UTF-8, no mark", cafe.encode("utf-8")),
            ("UTF-16LE with a mark", b"\xff\xfe" + cafe.encode("utf-16-le"))]]
        for index, (program, echoed, title, name, data) in enumerate(runs):
            with self.subTest(program=program.name, file=title):
                exe = self.app(f"envname-{index}", "envname", data, program)
                result = self.debug(exe)
                shown = "".join(c if ord(c) < 0x80 else f"\\u{ord(c):04X}" for c in name)
                self.assertIn(f"standin: env {shown}=caf\\u00E9\n", result.stdout)
                # Echoed as written, in the process's text.
                echo = result.stdout.encode("latin-1").decode(echoed)
                self.assertIn(f"\n[env]\n{name}=caf\u00e9\n", echo)
                self.assertEqual(result.returncode, 0, result)

    def in_console(self, exe, *args):
        """What the program wrote to a console of its own (Wine makes one
        on a terminal), without the console's cursor sequences."""
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(wine.LOADER, [wine.LOADER, str(exe), *args], self.session.env())
        shown = b""
        while True:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.waitpid(pid, 0)
        os.close(terminal)
        return re.sub(rb"\x1b\[[0-9;?]*[a-zA-Z]", b"", shown).decode("utf-8", "replace")

    def test_a_console_shows_the_process_text(self):
        exe = self.app("console", "japp", ini_text({"stopport": 9000}, ["standin.PrintCodes"]))
        # The runtime finds the console's output code page at the process's,
        # UTF-8, and takes its own output's encoding from it; redirected
        # output has no console to set.
        self.assertIn("standin: console output code page 65001", self.in_console(exe, "-debug"))
        self.assertNotIn("console output code page", self.debug(exe).stdout)

    def test_a_path_of_a_hundred_cjk_characters_works(self):
        # Four folders of 25 characters: a file name has at most 255 bytes
        # on Linux, 85 such characters.
        folder = "/".join(["服" * 25] * 4)
        exe = self.app(folder, "japp", ini_text({"stopport": 9000}, ["standin.PrintCodes", "服"]))
        self.assertGreater(len(self.session.windows_path(exe)), 100)
        self.assertLess(len(self.session.windows_path(exe)), 260)
        result = self.debug(exe)
        self.assertEqual(utf8(result.stdout).splitlines()[0],
                         self.session.windows_path(exe.with_suffix(".ini")))
        self.assertEqual(codes(result), ["\\u670D"])
        self.assertEqual(result.returncode, 0, result)

    def test_a_cjk_path_past_259_characters_is_a_path_too_long(self):
        folder = "/".join(["务" * 25] * 10)
        exe = self.app(folder, "japp", ini_text({"stopport": 9000}, ["standin.PrintCodes"]))
        shown = self.session.windows_path(exe)
        self.assertGreater(len(shown), 259)
        result = self.debug(exe)
        self.assertEqual(utf8(result.stderr).splitlines()[-1],
                         f"Path too long (over 259 characters): {shown}")
        self.assertFalse(standin_lines(result), result)
        self.assertEqual(result.returncode, 1, result)

    def test_a_cjk_service_name_installs_starts_stops_and_removes(self):
        display = "服务测试 显示"
        port = free_port()
        exe = self.app("服务 home", "svc", ini_text(
            {"appname": "svc", "servicename": SERVICE, "displayname": display, "stopport": port},
            ["standin.StopListener"]))

        def command(name):
            result = self.session.run(exe, name, timeout=120)
            # The configuration echo comes first: seven lines with one param.
            return result, utf8(result.stdout).split("\n", 7)[-1]

        result, tail = command("-install")
        self.assertEqual(tail, f"{display} installed.\n", result)
        self.addCleanup(self.session.run, exe, "-remove", timeout=120)
        result, tail = command("-start")
        self.assertRegex(tail, rf"^Starting {display}\.+\n{display} started\.\n$")
        result, tail = command("-status")
        self.assertRegex(tail, rf"^{display}: running, process id [1-9]\d*, exit code 0, "
                               r"service exit code 0\.\n$")
        result, tail = command("-stop")
        self.assertRegex(tail, rf"^Stopping {display}\.+\n{display} stopped\.\n$")
        result, tail = command("-remove")
        self.assertEqual(tail, f"{display} removed.\n")
        # The service manager knew the service by its name as written.
        wide = "".join(f"\\{ord(c):04x}" for c in SERVICE)
        self.assertIn(f'RegisterServiceCtrlHandlerExW L"{wide}"', self.session.log())

    def test_an_error_event_carries_a_cjk_service_name(self):
        name = "服务无"
        exe = self.app("服务 broken", "broken", ini_text(
            {"appname": "broken", "servicename": name, "displayname": name, "stopport": 9000},
            ["standin.PrintCodes"]))
        (exe.parent / "hotspot" / "jvm.dll").unlink()
        (exe.parent / "java.dll").unlink()
        self.assertEqual(self.session.run(exe, "-install", timeout=120).returncode, 0)
        self.addCleanup(self.session.run, exe, "-remove", timeout=120)
        result = self.session.run(exe, "-start", timeout=120)
        self.assertEqual(result.returncode, 1, result)
        wide = "".join(f"\\{ord(c):04x}" for c in name)
        self.assertIn(f'err:eventlog:ReportEventW L"{wide} error: 1066"', self.session.log())

    def test_a_service_works_and_logs_in_a_cjk_folder_of_two_hundred_characters(self):
        # Three bytes each: over 511 bytes in UTF-8, in folders of at most
        # 85 characters, a Linux file name's 255 bytes; the logs' paths stay
        # within 259 characters, which Wine's files hold.
        folder = self.session.root / "服" / ("务" * 64) / ("日" * 64) / ("志" * 32)
        folder.mkdir(parents=True)
        shown = self.session.windows_path(folder)
        self.assertGreater(len(shown.encode("utf-8")), 511)
        self.assertGreater(len(shown), 190)
        self.assertLess(len(shown), 259 - len("\\svc.out.log"))
        exe = self.app("cjklogs", "svc", ini_text(
            {"appname": "svc", "servicename": "TetherCjkFolder", "displayname": "CJK folder",
             "stopport": free_port(), "workdir": shown, "logdir": shown},
            ["-Dstandin.chatter.lines=3", "standin.Chatter"]))

        def command(name):
            result = self.session.run(exe, name, timeout=120)
            return result, utf8(result.stdout).rsplit("\n", 2)[-2]

        result, last = command("-install")
        self.assertEqual(last, "CJK folder installed.", utf8(result.stdout))
        self.addCleanup(self.session.run, exe, "-remove", timeout=120)
        self.assertEqual(command("-start")[1], "CJK folder started.")
        standin_log = exe.parent / "hotspot" / "standin.log"
        for _ in range(200):
            if standin_log.exists() and "chatter done" in standin_log.read_text("utf-8"):
                break
            time.sleep(0.05)
        self.assertEqual(command("-stop")[1], "CJK folder stopped.")
        out = (folder / "svc.out.log").read_bytes().decode("utf-8")
        self.assertIn(f"standin: directory={shown}\r\n", out)
        self.assertIn("out 2 ", out)
        self.assertEqual((folder / "svc.err.log").read_bytes().decode("utf-8"),
                         "err 0\r\nerr 1\r\nerr 2\r\n")
