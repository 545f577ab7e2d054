"""The start cache of the Windows build under Wine, with the stand-in
runtime: the class-data options reach the runtime, and what it writes at
its end is recorded and renamed in the cache folder as on Linux. The
stand-in writes 8192 bytes where -XX:ArchiveClassesAtExit points and says
what it maps from -XX:SharedArchiveFile."""

import ntpath
import re

from support import layout, standin, wine
from support.build import BUILD, PROGRAMS
from support.ini import ini_text
from support.standin import each_closed_at_once, jar_files
from support.system import free_port

STANDIN = PROGRAMS / "jvm.dll"
STANDIN_JAVA = PROGRAMS / "java.exe"


class StartCacheTest(wine.SuiteTestCase):

    def application(self, name, version="17.0.15", java=False):
        """<root>/<name>/bin/cached.exe, its runtime home being <root>/<name>
        with the release file, the jar in lib, and startcache=..\\cache;
        with java, the stand-in bin\\java.exe too."""
        home = self.session.root / name
        files = {"bin/java.dll": "", "bin/hotspot/jvm.dll": STANDIN,
                 "release": f'JAVA_VERSION="{version}"\n', "lib/app.jar": "standin-jar\n"}
        if java:
            files["bin/java.exe"] = STANDIN_JAVA
        layout.populate(home, files)
        jar = self.session.windows_path(home / "lib" / "app.jar")
        service = {"servicename": "cached", "stopport": free_port()}
        ini = ini_text(service, ["-cp", jar, "standin.PrintArgs"]) + "startcache=..\\cache\n"
        exe = layout.install(home / "bin", BUILD / "tether.exe", "cached.exe", ini, "\r\n")
        return exe, home / "cache"

    def run_debug(self, exe):
        result = self.session.run(exe, "-debug", timeout=120)
        self.assertEqual(result.returncode, 0, result)
        self.assertNotIn("standin: FATAL", result.stderr, result)
        return result

    def options(self, result):
        """The options the stand-in got, without tether's own, which come
        last."""
        options = [line.split("=", 1)[1] for line in result.stdout.splitlines()
                   if re.match(r"standin: option\[\d+\]=", line)]
        return standin.without_own_options(options) if options else options

    def files(self, cache):
        return sorted(p.name for p in cache.iterdir() if p.name != "cached.lock")

    def test_the_archive_is_written_renamed_and_then_mapped(self):
        exe, cache = self.application("made")
        first = self.run_debug(exe)
        making = self.session.windows_path(exe.parent) + "\\..\\cache\\cached-making.jsa"
        self.assertEqual(self.options(first)[-1], f"-XX:ArchiveClassesAtExit={making}")
        self.assertIn(f"standin: wrote {making}\n", first.stdout)
        names = self.files(cache)
        self.assertEqual(len(names), 3, names)
        archive, record, index = names
        self.assertRegex(archive, r"^cached-[0-9a-f]{16}\.jsa$")
        self.assertEqual(record, archive + ".rec")
        self.assertEqual(index, "cached.index")
        self.assertEqual((cache / archive).stat().st_size, 8192)
        self.assertIn("classpath " + self.session.windows_path(exe.parent.parent / "lib" / "app.jar"),
                      (cache / record).read_text())

        second = self.run_debug(exe)
        mapped = self.session.windows_path(exe.parent) + "\\..\\cache\\" + archive
        self.assertEqual(self.options(second)[-1], f"-XX:SharedArchiveFile={mapped}")
        self.assertIn(f"standin: mapped {mapped} (8192 bytes)\n", second.stdout)
        self.assertNotIn("standin: wrote", second.stdout)

    def test_each_jar_whose_manifest_the_walk_reads_is_closed_at_once(self):
        exe, cache = self.application("walked")
        lib = exe.parent.parent / "lib"
        layout.populate(lib, {
            "app.jar": "standin-jar\nMETA-INF/MANIFEST.MF\nClass-Path: more.jar other.jar\n",
            "more.jar": "standin-jar\n",
            "other.jar": "standin-jar\nMETA-INF/MANIFEST.MF\nClass-Path: deep.jar\n",
            "deep.jar": "standin-jar\n"})
        result = self.run_debug(exe)
        self.assertIn("standin: wrote", result.stdout)
        events = jar_files(result)
        paths = [path for event, path in events if event == "opened"]
        self.assertEqual(events, each_closed_at_once(paths), result)
        self.assertEqual([ntpath.basename(path) for path in paths],
                         ["app.jar", "more.jar", "other.jar", "deep.jar"], result)
        self.assertNotIn("standin: warning", result.stdout)

    def test_a_truncated_archive_is_not_mapped_and_is_made_again(self):
        exe, cache = self.application("truncated")
        self.run_debug(exe)
        archive = [name for name in self.files(cache) if name.endswith(".jsa")][0]
        (cache / archive).chmod(0o644)
        (cache / archive).write_bytes(b"a" * 100)
        result = self.run_debug(exe)
        self.assertNotIn("standin: mapped", result.stdout)
        self.assertIn("does not match its record", result.stdout)
        self.assertEqual((cache / archive).stat().st_size, 8192)
        self.assertIn("standin: mapped", self.run_debug(exe).stdout)

    def test_a_touched_jar_makes_a_new_archive_and_two_are_kept(self):
        exe, cache = self.application("touched")
        self.run_debug(exe)
        jar = exe.parent.parent / "lib" / "app.jar"
        for text in ("standin-jar\n\n", "standin-jar\n\n\n"):
            jar.write_text(text)
            result = self.run_debug(exe)
            self.assertNotIn("standin: mapped", result.stdout)
            self.assertIn("standin: wrote", result.stdout)
        archives = [name for name in self.files(cache) if name.endswith(".jsa")]
        self.assertEqual(len(archives), 2, self.files(cache))
        self.assertIn("standin: mapped", self.run_debug(exe).stdout)

    def test_java_8_gets_no_archive(self):
        exe, cache = self.application("old", version="1.8.0_392")
        result = self.run_debug(exe)
        self.assertIn("Start cache: none for Java 1.8.0_392: it needs Java 13 or later.\n",
                      result.stdout)
        self.assertFalse([o for o in self.options(result) if o.startswith("-XX:")])
        self.assertFalse(cache.exists())

    def test_java25_records_then_creates_the_cache_in_a_process_of_its_own(self):
        # The home's name holds a blank: the create step's command line must
        # reach java.exe as the very same arguments.
        exe, cache = self.application("aot home", version="25.0.3", java=True)
        home = self.session.windows_path(exe.parent.parent)
        first = self.run_debug(exe)
        folder = self.session.windows_path(exe.parent) + "\\..\\cache\\"
        self.assertEqual(self.options(first)[-2:], ["-XX:AOTMode=record",
                                                    f"-XX:AOTConfiguration={folder}cached-making.aotconf"])
        configurations = [name for name in self.files(cache) if name.endswith(".aotconf")]
        self.assertEqual(len(configurations), 1, self.files(cache))

        second = self.run_debug(exe)
        arguments = [line.split("=", 1)[1] for line in second.stdout.splitlines()
                     if line.startswith("standin-java: arg[")]
        self.assertEqual(arguments, [
            f"{home}\\bin\\java.exe", "-XX:AOTMode=create",
            f"-XX:AOTConfiguration={folder}{configurations[0]}",
            f"-XX:AOTCache={folder}cached-making.aot", "-cp", f"{home}\\lib\\app.jar"])
        cache_name = configurations[0].replace(".aotconf", ".aot")
        self.assertEqual(self.options(second)[-1], f"-XX:AOTCache={folder}{cache_name}")
        self.assertIn(f"standin: mapped {folder}{cache_name} (4096 bytes)", second.stdout)
        self.assertEqual(self.files(cache), [cache_name, cache_name + ".rec", "cached.index"])

        third = self.run_debug(exe)
        self.assertNotIn("standin-java:", third.stdout)
        self.assertIn(f"standin: mapped {folder}{cache_name} (4096 bytes)", third.stdout)

    # ---- Who may write it -------------------------------------------------

    def test_a_folder_or_cache_that_others_may_write_is_not_used(self):
        """Wine gives a file the access list of its Unix mode: everyone may
        change what others may write, which tether judges as on Windows.
        The planted cache of a folder that others may write never reaches
        the runtime; a cache that others may write in a sound folder is
        removed and made anew."""
        exe, cache = self.application("shared")
        self.run_debug(exe)
        archive = [name for name in self.files(cache) if name.endswith(".jsa")][0]
        folder = self.session.windows_path(exe.parent) + "\\..\\cache"
        cache.chmod(0o777)
        result = self.run_debug(exe)
        self.assertEqual(result.stderr.splitlines(), [
            f"Warning: start cache: not used, since {folder} may be written by others than "
            "its owner."], result)
        self.assertNotIn("-XX:", "".join(self.options(result)))
        cache.chmod(0o755)
        (cache / archive).chmod(0o666)
        result = self.run_debug(exe)
        self.assertIn(f"Warning: start cache: not used, since {folder}\\{archive} may be written "
                      "by others than its owner; it is removed and made anew.", result.stderr)
        self.assertNotIn("standin: mapped", result.stdout)
        self.assertIn("standin: wrote", result.stdout)
        self.assertIn("standin: mapped", self.run_debug(exe).stdout)
