"""The start cache with the real runtimes: tether -debug runs a small jar
application whose main prints the text of one class and returns. OpenJDK 17
gets a dynamic class-data archive; the Java 25 runtime, where it is
installed, an ahead-of-time cache. The runtime's own class-loading log
shows where the application's classes come from."""

import os
import pathlib
import re
import shutil
import subprocess
import zipfile

import pytest

from support import build, proc, standin
from support.ini import ini_text
from support.system import clean_environment, unshare_works

JAVA25 = pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")
LOG = "-Xlog:class+load=info"
# Where the runtime says a class came from when it was mapped from an archive.
FROM_ARCHIVE = "source: shared objects file"

MAIN = """package cache;
public class Main {
    public static void main(String[] args) {
        System.out.println("value " + Value.text());
    }
}
"""
VALUE = """package cache;
class Value {
    static String text() { return "%s"; }
}
"""


@pytest.fixture(scope="module")
def jars(tmp_path_factory):
    """Two jars of the same size whose Value class says "one" and "two"."""
    root = tmp_path_factory.mktemp("startcache-jars")
    made = {}
    for text in ("one", "two"):
        src = root / text / "src" / "cache"
        src.mkdir(parents=True)
        (src / "Main.java").write_text(MAIN)
        (src / "Value.java").write_text(VALUE % text)
        classes = root / text / "classes"
        subprocess.run([build.JDK / "bin" / "javac", "-d", classes, src / "Main.java", src / "Value.java"],
                       check=True)
        jar = root / text / "app.jar"
        # Stored, not compressed, with one entry time: the two are of one size.
        for path in classes.rglob("*"):
            os.utime(path, (1700000000, 1700000000))
        subprocess.run([build.JDK / "bin" / "jar", "--create", "--no-compress", "--no-manifest",
                        "--file", jar, "-C", classes, "."], check=True)
        made[text] = jar
        # The same Value class alone, for a jar that a manifest names.
        value = root / text / "value.jar"
        subprocess.run([build.JDK / "bin" / "jar", "--create", "--no-compress", "--no-manifest",
                        "--file", value, "-C", classes, "cache/Value.class"], check=True)
        made["value-" + text] = value
    manifest = root / "manifest.txt"
    manifest.write_text("Class-Path: value.jar\n")
    made["main"] = root / "main.jar"
    subprocess.run([build.JDK / "bin" / "jar", "--create", "--file", made["main"], "--manifest", manifest,
                    "-C", root / "one" / "classes", "cache/Main.class"], check=True)
    assert made["one"].stat().st_size == made["two"].stat().st_size
    assert made["value-one"].stat().st_size == made["value-two"].stat().st_size
    return made


class CacheApp:
    """An application folder with tether, the runtime link, the jar in lib
    and the cache folder "cache" beside bin."""

    def __init__(self, app, jars, name, runtime="jre", startcache="../cache", port=9):
        self.dir = app(name, program="tether", runtime=runtime)
        self.jars = jars
        self.jar = self.dir.root / "lib" / "app.jar"
        self.jar.parent.mkdir()
        shutil.copy(jars["one"], self.jar)
        self.cache = self.dir.root / "cache"
        self.startcache = startcache
        self.port = port
        # The params' class path; the jar alone when None.
        self.class_path = None

    def write(self, params, startcache=None):
        service = {"servicename": "cached", "stopport": self.port}
        text = ini_text(service, params)
        value = self.startcache if startcache is None else startcache
        if value:
            text += f"startcache={value}\n"
        self.dir.write_ini(text)

    def run(self, *options, class_path=None, env=None, startcache=None):
        params = ["-Xrs", *options, "-cp", str(class_path or self.class_path or self.jar), "cache.Main"]
        self.write(params, startcache)
        result = self.dir.run("-debug", env=env)
        assert result.returncode == 0, result
        return result

    def files(self):
        if not self.cache.exists():
            return []
        return sorted(p.name for p in self.cache.iterdir() if p.name != "cached.lock")

    def caches(self, extension):
        return [name for name in self.files() if name.endswith(extension)]


def lines(result, text):
    return [line for line in result.stdout.splitlines() + result.stderr.splitlines() if text in line]


def value_from_archive(result):
    """Whether the runtime mapped the application's class from the cache."""
    loaded = lines(result, "cache.Value ")
    assert loaded, result
    return FROM_ARCHIVE in loaded[0]


# ---- OpenJDK 17: the dynamic archive -----------------------------------------

def made_and_used(cached):
    first = cached.run()
    assert "value one" in first.stdout
    archives = cached.caches(".jsa")
    assert len(archives) == 1, cached.files()
    second = cached.run(LOG)
    assert "value one" in second.stdout
    assert value_from_archive(second), second
    return archives[0]


def test_the_second_start_maps_the_classes_from_the_archive(app, jars):
    cached = CacheApp(app, jars, "second")
    archive = made_and_used(cached)
    assert cached.files() == [archive, archive + ".rec", "cached.index"]
    assert not lines(cached.run(LOG), "[warning][cds")


def test_a_replaced_jar_of_the_same_size_runs_its_new_classes(app, jars):
    cached = CacheApp(app, jars, "replaced")
    old = made_and_used(cached)
    shutil.copy(jars["two"], cached.jar)
    assert cached.jar.stat().st_size == jars["one"].stat().st_size
    changed = cached.run(LOG)
    assert "value two" in changed.stdout
    assert not value_from_archive(changed)
    new = [name for name in cached.caches(".jsa") if name != old]
    assert len(new) == 1, cached.files()
    again = cached.run(LOG)
    assert "value two" in again.stdout and value_from_archive(again)
    assert (cached.cache / "cached.index").read_text().split() == [new[0][7:23], old[7:23]]


def changed_key_makes_a_new_archive(app, jars, name, change):
    cached = CacheApp(app, jars, name)
    made_and_used(cached)
    options = change(cached)
    changed = cached.run(*options, LOG)
    assert not value_from_archive(changed), changed
    assert len(cached.caches(".jsa")) == 2, cached.files()
    again = cached.run(*options, LOG)
    assert value_from_archive(again)
    assert not lines(again, "[warning][cds")


# Not parametrized: the runtime maps no application class from an archive
# when the jar's path holds a '[', as pytest's names for parameters do.
def test_a_touched_jar_makes_a_new_archive(app, jars):
    def touch(cached):
        stat = cached.jar.stat()
        os.utime(cached.jar, ns=(stat.st_atime_ns, stat.st_mtime_ns + 1_000_000_000))
        return []
    changed_key_makes_a_new_archive(app, jars, "touched", touch)


def test_a_changed_heap_size_makes_a_new_archive(app, jars):
    changed_key_makes_a_new_archive(app, jars, "heap", lambda cached: ["-Xmx96m"])


def test_a_truncated_archive_never_reaches_the_runtime(app, jars):
    cached = CacheApp(app, jars, "truncated")
    archive = cached.cache / made_and_used(cached)
    size = archive.stat().st_size
    archive.chmod(0o644)
    with open(archive, "r+b") as file:
        file.truncate(size // 2)
    result = cached.run(LOG)
    assert "value one" in result.stdout
    assert not value_from_archive(result)
    assert "does not match its record" in result.stdout
    assert archive.stat().st_size == size
    assert value_from_archive(cached.run(LOG))


@pytest.mark.parametrize("before", [0, 600], ids=lambda count: f"{count}-jars-before")
def test_a_jar_that_a_manifest_names_is_watched_too(app, jars, before):
    """With many jars ahead of it on the class path, the manifest's jar is
    watched all the same."""
    cached = CacheApp(app, jars, f"manifest-{before}")
    shutil.copy(jars["main"], cached.jar)
    value = cached.jar.with_name("value.jar")
    shutil.copy(jars["value-one"], value)
    fillers = [cached.jar.with_name(f"filler{i:03}.jar") for i in range(before)]
    for filler in fillers:
        write_jar(filler, "", {"filler.txt": "filler\n"})
    cached.class_path = ":".join(map(str, [*fillers, cached.jar]))
    archive = made_and_used(cached)
    assert f"reference {value.stat().st_size} " in (cached.cache / (archive + ".rec")).read_text()
    shutil.copy(jars["value-two"], value)
    changed = cached.run(LOG)
    assert "value two" in changed.stdout
    assert not value_from_archive(changed)
    assert not lines(changed, "[warning][cds")
    again = cached.run(LOG)
    assert "value two" in again.stdout and value_from_archive(again)


def test_a_directory_in_the_class_path_gets_no_archive_and_one_warning(app, jars, tmp_path):
    cached = CacheApp(app, jars, "directory")
    classes = tmp_path / "classes"
    shutil.copytree(jars["one"].parent / "classes", classes)
    result = cached.run(class_path=f"{cached.jar}:{classes}")
    assert "value one" in result.stdout
    warnings = lines(result, "start cache")
    assert warnings == [f"Warning: start cache: none, since the class path names the directory "
                        f"{classes}; a cache holds classes from jar files only."], result
    assert not cached.cache.exists()


def test_two_instances_at_once_leave_one_good_archive(app, jars):
    cached = CacheApp(app, jars, "two")
    cached.write(["-Xrs", "-cp", str(cached.jar), "cache.Main"])
    env = clean_environment()
    programs = [subprocess.Popen([str(cached.dir.program), "-debug"], cwd=cached.dir.root, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(2)]
    for program in programs:
        out, err = program.communicate(timeout=120)
        assert program.returncode == 0, (out, err)
        assert "value one" in out
    archives = cached.caches(".jsa")
    assert len(archives) == 1, cached.files()
    assert not [name for name in cached.files() if "making" in name]
    assert value_from_archive(cached.run(LOG))


def vm_options(result):
    """The listed options without tether's own, which come last."""
    options = [line.split("'", 1)[1].rstrip("'") for line in result.stdout.splitlines()
               if line.startswith("    option[")]
    return standin.without_own_options(options) if options else options


def test_without_startcache_nothing_is_written_and_the_options_stay(app, jars):
    cached = CacheApp(app, jars, "absent", startcache="")
    traced = clean_environment(_JAVA_LAUNCHER_DEBUG="1")
    result = cached.run(env=traced)
    assert "value one" in result.stdout
    assert vm_options(result) == ["-Djava.class.path=.", f"-Dservice.stop.port={cached.port}", "-Xrs",
                                  f"-Djava.class.path={cached.jar}"]
    assert not lines(result, "Start cache")
    assert not cached.cache.exists()
    assert sorted(p.name for p in cached.dir.root.iterdir()) == ["bin", "jre", "lib"]


def test_the_params_own_xshare_off_is_left_alone(app, jars):
    cached = CacheApp(app, jars, "own")
    traced = clean_environment(_JAVA_LAUNCHER_DEBUG="1")
    result = cached.run("-Xshare:off", env=traced)
    assert "value one" in result.stdout
    assert lines(result, "Start cache") == [
        "Start cache: not used, since the params choose class-data sharing (-Xshare:off)."]
    assert not [option for option in vm_options(result) if option.startswith("-XX:")]
    assert not cached.cache.exists()


def test_the_options_reach_the_runtime(app, jars):
    cached = CacheApp(app, jars, "options")
    traced = clean_environment(_JAVA_LAUNCHER_DEBUG="1")
    first = vm_options(cached.run(env=traced))
    making = os.path.join(os.path.realpath(cached.dir.bin), "..", "cache", "cached-making.jsa")
    assert first[-1] == f"-XX:ArchiveClassesAtExit={making}"
    second = vm_options(cached.run(env=traced))
    archive = cached.caches(".jsa")[0]
    expected = os.path.join(os.path.realpath(cached.dir.bin), "..", "cache", archive)
    assert second[-1] == f"-XX:SharedArchiveFile={expected}"


# ---- Java 25: the ahead-of-time cache ------------------------------------------

java25 = pytest.mark.skipif(not (JAVA25 / "release").exists(), reason="no Java 25 runtime here")


@java25
def test_java25_records_creates_and_uses_an_ahead_of_time_cache(app, jars):
    cached = CacheApp(app, jars, "aot", runtime=str(JAVA25))
    first = cached.run()
    assert "value one" in first.stdout
    assert len(cached.caches(".aotconf")) == 1, cached.files()
    second = cached.run(LOG)
    assert "value one" in second.stdout
    assert value_from_archive(second), second
    assert cached.caches(".aotconf") == []
    assert len(cached.caches(".aot")) == 1, cached.files()
    third = cached.run(LOG)
    assert value_from_archive(third)


@java25
def test_java25_never_runs_the_old_classes_of_a_replaced_jar(app, jars):
    cached = CacheApp(app, jars, "aot-replaced", runtime=str(JAVA25))
    cached.run()
    assert value_from_archive(cached.run(LOG))
    shutil.copy(jars["two"], cached.jar)
    changed = cached.run(LOG)
    assert "value two" in changed.stdout
    assert not value_from_archive(changed)
    cached.run()
    again = cached.run(LOG)
    assert "value two" in again.stdout and value_from_archive(again)


# ---- What reading the manifests leaves open --------------------------------

# Jar 0 holds the main class and names jars 1 to 34 in its manifest, and
# jar 34 names the rest. A row's own class path names jars 0 to 29: the
# last ten are reached through the manifests only.
JAR_COUNT = 40
ON_CLASS_PATH = 30
NAMED_LAST = 35


def jar_name(index):
    return f"jar{index:02}.jar"


def write_jar(path, manifest, entries):
    with zipfile.ZipFile(path, "w") as jar:
        jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + manifest + "\r\n")
        for name, data in entries.items():
            jar.writestr(name, data)


def class_path_line(indexes):
    """A Class-Path attribute naming those jars, folded as a manifest's lines
    are, at 72 bytes."""
    text = "Class-Path: " + " ".join(jar_name(i) for i in indexes)
    return "\r\n ".join(text[i:i + 70] for i in range(0, len(text), 70)) + "\r\n"


@pytest.fixture(scope="module")
def many_jars(tmp_path_factory):
    """A folder of JAR_COUNT small jars; the first holds probe.OpenJars and
    is its Main-Class."""
    folder = tmp_path_factory.mktemp("many-jars")
    probe = (build.PROBE_CLASSES / "probe" / "OpenJars.class").read_bytes()
    write_jar(folder / jar_name(0), "Main-Class: probe.OpenJars\r\n"
              + class_path_line(range(1, NAMED_LAST)), {"probe/OpenJars.class": probe})
    for i in range(1, JAR_COUNT):
        manifest = class_path_line(range(NAMED_LAST, JAR_COUNT)) if i == NAMED_LAST - 1 else ""
        write_jar(folder / jar_name(i), manifest, {f"data/{i}.txt": f"jar {i}\n"})
    return folder


def open_jars(result):
    counts = re.findall(r"(?m)^open jars (\d+)$", result.stdout)
    assert len(counts) == 1, result
    return int(counts[0])


def java_open_jars(params, archive=None):
    """The count under the JDK's java for the same line; with an archive,
    making it as tether has the runtime do."""
    making = [f"-XX:ArchiveClassesAtExit={archive}"] if archive else []
    done = subprocess.run([str(build.JDK / "bin" / "java"), *making, *params],
                          env=clean_environment(), capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done
    return open_jars(done)


def test_the_jars_whose_manifests_were_read_are_closed_again(app, jars, many_jars, tmp_path, subtests):
    """main counts the descriptors open on the jars: as many as under the
    JDK's java for the same line. That is the jar the class loader opened
    for the main class and, while an archive is made, one for each jar of
    the class path, manifests followed, which the runtime opens itself to
    record it. A JarFile left open by a manifest read is one more."""
    class_path = ":".join(str(many_jars / jar_name(i)) for i in range(ON_CLASS_PATH))
    first = str(many_jars / jar_name(0))
    folder = str(many_jars)
    cases = [
        # name, the line (params, or launch_main's arguments), whether tether
        # -debug runs it with a start cache being made
        ("class path, start cache made", ["-Xrs", "-cp", class_path, "probe.OpenJars", folder], True),
        ("-jar, start cache made", ["-Xrs", "-jar", first, folder], True),
        ("-jar", ["-Dservice.stop.port=9000", "-Xrs", "-jar", first, folder], False),
    ]
    for name, params, making in cases:
        with subtests.test(name):
            expected = java_open_jars(params, tmp_path / "java.jsa" if making else None)
            if making:
                cached = CacheApp(app, jars, name.replace(" ", "-").replace(",", ""))
                cached.write(params)
                result = cached.dir.run("-debug")
                assert cached.caches(".jsa"), (cached.files(), result)
            else:
                result = app(name.replace(" ", "-")).run(*params)
            assert result.returncode == 0, result
            print(f"{name}: {open_jars(result)} jars open, {expected} under java")
            assert open_jars(result) == expected, result


# ---- Who may write the cache, and what tether makes ------------------------------

def nobody():
    """The ids of the unprivileged user nobody; the tests need root to give
    files away."""
    import pwd
    if os.geteuid() != 0:
        pytest.skip("needs root, to give files to another user")
    entry = pwd.getpwnam("nobody")
    return entry.pw_uid, entry.pw_gid


def shown(cached, path):
    """A path in the cache folder as tether names it: below bin/.."""
    folder = os.path.join(os.path.realpath(cached.dir.bin), "..", "cache")
    relative = pathlib.Path(path).relative_to(cached.cache)
    return folder if relative == pathlib.Path(".") else os.path.join(folder, relative)


def start_cache_lines(result):
    return [line for line in result.stderr.splitlines() if "start cache" in line.lower()]


def checksum(data):
    """The record's checksum, as tether computes it."""
    mask = (1 << 64) - 1
    state = 0x9e3779b97f4a7c15

    def mix(state, word):
        state = ((state ^ word) * 0x100000001b3) & mask
        return state ^ (state >> 29)
    words = len(data) // 8
    for i in range(words):
        state = mix(state, int.from_bytes(data[i * 8:i * 8 + 8], "little"))
    for byte in data[words * 8:]:
        state = mix(state, byte)
    return state


def plant(archive, data):
    """What a user who may write the folder does: the archive replaced by
    other classes, and its record written anew to describe the new file."""
    record = archive.with_name(archive.name + ".rec")
    text = record.read_text()
    archive.unlink()
    archive.write_bytes(data)
    info = archive.stat()
    key = text.split("checksum ", 1)[1].split("\n", 1)[1]
    record.unlink()
    record.write_text(f"tether start cache 2\nsize {info.st_size}\nmodified {info.st_mtime_ns}\n"
                      f"file {info.st_dev} {info.st_ino}\nchecksum {checksum(data):016x}\n{key}")
    return record


def test_a_folder_others_may_write_is_not_used(app, jars, subtests):
    uid, gid = nobody()
    cases = [
        # name, what is done to the made cache, the warning's end
        ("folder of another user", lambda cached, archive: os.chown(cached.cache, uid, gid),
         "belongs to another user."),
        ("folder writable by others", lambda cached, archive: cached.cache.chmod(0o777),
         "may be written by others than its owner."),
    ]
    for name, change, reason in cases:
        with subtests.test(name):
            cached = CacheApp(app, jars, name.replace(" ", "-"))
            archive = cached.cache / made_and_used(cached)
            change(cached, archive)
            result = cached.run(LOG)
            assert "value one" in result.stdout
            assert not value_from_archive(result)
            assert start_cache_lines(result) == [
                f"Warning: start cache: not used, since {shown(cached, cached.cache)} {reason}"], result
            assert not lines(result, "-XX:")


def test_a_planted_archive_with_a_recomputed_record_never_runs(app, jars, tmp_path):
    """The service's account owns the folder; root runs -debug with the same
    INI file. The account plants an archive whose Value says "two" over the
    jar whose Value says "one", with a record that describes it."""
    uid, gid = nobody()
    cached = CacheApp(app, jars, "planted")
    stamp = (1700000000, 1700000000)
    shutil.copy(jars["two"], cached.jar)
    os.utime(cached.jar, stamp)
    cached.run()
    assert value_from_archive(cached.run(LOG))
    planted = (cached.cache / cached.caches(".jsa")[0]).read_bytes()
    shutil.rmtree(cached.cache)
    shutil.copy(jars["one"], cached.jar)
    os.utime(cached.jar, stamp)
    archive = cached.cache / made_and_used(cached)

    record = plant(archive, planted)
    for path in (cached.cache, archive, record):
        os.chown(path, uid, gid)
    result = cached.run(LOG)
    assert "value one" in result.stdout and "value two" not in result.stdout, result
    assert start_cache_lines(result) == [
        f"Warning: start cache: not used, since {shown(cached, cached.cache)} belongs to another user."], result

    # The folder back in root's hands, the planted files still the account's.
    os.chown(cached.cache, 0, 0)
    result = cached.run(LOG)
    assert "value one" in result.stdout and "value two" not in result.stdout, result
    assert start_cache_lines(result) == [
        f"Warning: start cache: not used, since {shown(cached, archive)} belongs to another user; "
        "it is removed and made anew.",
        f"Warning: start cache: not used, since {shown(cached, record)} belongs to another user; "
        "it is removed and made anew."], result
    again = cached.run(LOG)
    assert "value one" in again.stdout and value_from_archive(again), again


def runtimes():
    found = [("17", "jre")]
    if (JAVA25 / "release").exists():
        found.append(("25", str(JAVA25)))
    return found


def test_umask_000_leaves_no_group_or_other_write(app, jars, subtests):
    for version, runtime in runtimes():
        with subtests.test(f"Java {version}"):
            cached = CacheApp(app, jars, f"umask-{version}", runtime=runtime)
            cached.write(["-Xrs", "-cp", str(cached.jar), "cache.Main"])
            for _ in range(3):
                done = subprocess.run(["sh", "-c", f"umask 000 && exec '{cached.dir.program}' -debug"],
                                      cwd=cached.dir.root, env=clean_environment(), capture_output=True,
                                      text=True, timeout=120)
                assert done.returncode == 0 and "value one" in done.stdout, done
            made = [cached.cache, *cached.cache.iterdir()]
            assert len(made) >= 4, made
            modes = {path.name: oct(path.stat().st_mode & 0o777) for path in made}
            assert all(path.stat().st_mode & 0o022 == 0 for path in made), modes
            assert cached.cache.stat().st_mode & 0o777 == 0o700, modes


def test_links_at_the_lock_and_the_making_names_are_not_followed(app, jars, tmp_path):
    cached = CacheApp(app, jars, "links")
    cached.cache.mkdir(mode=0o700)
    lock_target = tmp_path / "lock-target"
    making_target = tmp_path / "making-target"
    making_target.write_text("keep\n")
    lock = cached.cache / "cached.lock"
    making = cached.cache / "cached-making.jsa"
    lock.symlink_to(lock_target)
    making.symlink_to(making_target)

    result = cached.run()
    assert "value one" in result.stdout
    assert start_cache_lines(result) == [
        f"Warning: start cache: cannot lock {shown(cached, lock)}: Too many levels of symbolic links (0x28)"], result
    assert not lock_target.exists() and not os.path.lexists(lock_target)
    assert making_target.read_text() == "keep\n"

    # With the lock a file of its own, the link at the making name goes.
    lock.unlink()
    result = cached.run()
    assert "value one" in result.stdout and not start_cache_lines(result), result
    assert making_target.read_text() == "keep\n"
    assert not making.is_symlink()
    assert len(cached.caches(".jsa")) == 1, cached.files()
    assert value_from_archive(cached.run(LOG))


# ---- A full disk -----------------------------------------------------------------

def runs_on_a_small_disk(cached, size, steps):
    """Each step in one private mount namespace whose cache folder is a
    tmpfs of that size (root's, 0700): "run" runs tether -debug, its
    output in out<N> and err<N>; other steps are shell commands. The
    results of the runs, in order."""
    if os.geteuid() != 0 or not unshare_works():
        pytest.skip("needs root and a private mount namespace (unshare -m)")
    cached.write(["-Xrs", "-cp", str(cached.jar), "cache.Main"])
    cached.cache.mkdir(exist_ok=True)
    out = cached.dir.root / "outputs"
    out.mkdir()
    script = [f"mount -t tmpfs -o size={size},mode=0700 tmpfs '{cached.cache}'", f"cd '{cached.dir.root}'"]
    runs = 0
    for step in steps:
        if step == "run":
            script.append(f"'{cached.dir.program}' -debug > '{out}/out{runs}' 2> '{out}/err{runs}'; "
                          f"echo $? > '{out}/rc{runs}'")
            runs += 1
        else:
            script.append(step)
    script.append(f"ls -A '{cached.cache}' > '{out}/files'")
    done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", "\n".join(script)],
                          env=clean_environment(), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done
    results = [proc.Result(int((out / f"rc{i}").read_text()), (out / f"out{i}").read_text(),
                           (out / f"err{i}").read_text()) for i in range(runs)]
    return results, (out / "files").read_text().split()


def test_a_full_disk_never_fails_a_start(app, jars, subtests):
    for version, runtime in runtimes():
        with subtests.test(f"Java {version}"):
            cached = CacheApp(app, jars, f"full-{version}", runtime=runtime)
            results, files = runs_on_a_small_disk(cached, "4m", ["run", "run", "run"])
            for result in results:
                assert result.returncode == 0 and "value one" in result.stdout, result
            warnings = start_cache_lines(results[0])
            assert len(warnings) == 1, results[0]
            assert warnings[0].startswith(f"Warning: start cache: none made, since {shown(cached, cached.cache)} has 4 MB "
                                          "free and making the cache needs about "), warnings
            assert [start_cache_lines(result) for result in results[1:]] == [[], []], results
            assert sorted(files) == ["cached.full", "cached.lock"], files


@java25
def test_java25_a_create_step_without_room_never_fails_a_start(app, jars):
    """The recording run finds room; then the disk fills before the next
    start, whose create step needs twice the configuration."""
    cached = CacheApp(app, jars, "full-create", runtime=str(JAVA25))
    fill = (f"avail=$(df --output=avail -B1 '{cached.cache}' | tail -1); "
            f"head -c $((avail - 12 * 1048576)) /dev/zero > '{cached.cache}/filler'")
    results, files = runs_on_a_small_disk(cached, "100m", ["run", fill, "run", "run"])
    for result in results:
        assert result.returncode == 0 and "value one" in result.stdout, result
    assert start_cache_lines(results[0]) == [], results[0]
    warnings = start_cache_lines(results[1])
    assert len(warnings) == 1 and warnings[0].startswith(
        f"Warning: start cache: none made, since {shown(cached, cached.cache)} has 12 MB free"), results[1]
    assert start_cache_lines(results[2]) == [], results[2]
    assert not [name for name in files if name.endswith((".none", ".aot"))], files
    # The configuration stays for a start that finds room.
    assert "cached.full" in files and len([name for name in files if name.endswith(".aotconf")]) == 1, files


@java25
def test_java25_the_create_step_reads_each_option_once(app, jars):
    cached = CacheApp(app, jars, "aot-once", runtime=str(JAVA25))
    env = clean_environment(JDK_JAVA_OPTIONS="-Xmx77m", JAVA_TOOL_OPTIONS="-Dtool.option=1")
    cached.run(env=env)
    created = cached.run(env=env)
    assert len(cached.caches(".aot")) == 1, cached.files()
    both = created.stdout + created.stderr
    # tether's own runtime reads JDK_JAVA_OPTIONS through tether, and the
    # create step gets its options as arguments; each runtime reads
    # JAVA_TOOL_OPTIONS once itself.
    assert both.count("Picked up JDK_JAVA_OPTIONS") == 1, created
    assert both.count("Picked up JAVA_TOOL_OPTIONS") == 2, created
