"""Present-day java command lines against the real runtime: each row runs
the JDK's own java and the launcher (through launch_main) on the same line
in the same folder, and where java's answer fits, it is the expected one.
Also the INI file's encoding, long values and the main thread's stack,
through tether -debug, and the platform encoding of a runtime from 18 on
under a Latin-1 locale when a Java 25 runtime is on this machine."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

from support import build, proc
from support.ini import ini_text
from support.build import PROBES, PROBE_CLASSES
from support.system import clean_environment

STOP = "-Dservice.stop.port=9000"
JAVA25 = pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")
CLASSES = str(PROBE_CLASSES)


def printed_args(*args):
    return f"argc={len(args)}\n" + "".join(f"arg[{i}]=<{a}>\n" for i, a in enumerate(args))


# Files each row may use, below the folder both programs run in.
def lay_out(root):
    (root / "lib").mkdir()
    shutil.copy(PROBES / "without-main.jar", root / "lib" / "probes.jar")
    (root / "lib" / "notes.txt").write_text("not a jar")
    (root / "empty").mkdir()
    (root / "args.txt").write_text(f"# the probes\n-cp {CLASSES}\nprobe.PrintArgs 'a b' \"c\\td\"\n")
    (root / "cp.txt").write_text(CLASSES + "\n")
    (root / "opts.txt").write_text("-Dp0=one\n-Dp1=\"two words\" # a comment\n")


# name, the line after the program, environment changes, and what to
# expect: "java" for java's own answer (exit code, standard output and
# standard error), else (exit code, standard output, standard error) of
# the launcher alone.
LINES = [
    ("--add-opens with its value as the next argument",
     ["-cp", CLASSES, "--add-opens", "java.base/java.lang=ALL-UNNAMED", "probe.Opens"], {}, "java"),
    ("--add-opens= form", ["-cp", CLASSES, "--add-opens=java.base/java.lang=ALL-UNNAMED", "probe.Opens"],
     {}, "java"),
    ("without --add-opens java.lang stays closed", ["-cp", CLASSES, "probe.Opens"], {}, "java"),
    ("--class-path", ["--class-path", CLASSES, "probe.PrintArgs", "x"], {}, "java"),
    ("the command that monitoring tools show",
     ["-cp", CLASSES, "probe.PrintProperties", "sun.java.command", "a  b", ""], {}, "java"),
    ("--class-path=", [f"--class-path={CLASSES}", "probe.PrintArgs", "x"], {}, "java"),
    ("-p and -m with a class", ["-p", str(PROBES / "mods"), "-m", "app/app.Main", "a", "-b"], {}, "java"),
    ("--module-path and --module with a class",
     ["--module-path", str(PROBES / "mods"), "--module", "app/app.Main"], {}, "java"),
    ("the main class of a modular jar's descriptor", ["-p", str(PROBES / "modjars"), "-m", "app", "y"],
     {}, "java"),
    ("--module-path= and --module= forms", [f"--module-path={PROBES / 'modjars'}", "--module=app"], {},
     "java"),
    ("--add-modules resolves a module for the class path",
     ["-p", str(PROBES / "mods"), "--add-modules", "app", "-cp", CLASSES, "probe.PrintArgs"], {}, "java"),
    ("a module whose descriptor names no main class", ["-p", str(PROBES / "mods"), "-m", "app"], {},
     "java"),
    ("a class the module does not have", ["-p", str(PROBES / "mods"), "-m", "app/app.Nope"], {}, "java"),
    ("a module that is not there", ["-p", str(PROBES / "mods"), "-m", "nomod"], {}, "java"),
    ("an argument file", ["@args.txt", "z"], {}, "java"),
    ("an argument file as an option's value", ["-cp", "@cp.txt", "probe.PrintArgs"], {}, "java"),
    ("an argument file of options", ["-cp", CLASSES, "@opts.txt", "probe.PrintProperties", "p0", "p1"],
     {}, "java"),
    ("after the class an argument file is the application's",
     ["-cp", CLASSES, "probe.PrintArgs", "@args.txt", "@@x"], {}, "java"),
    ("an argument file that is not there", ["@missing.txt"], {},
     (1, "", "Error: could not open `missing.txt'\n")),
    ("a class-path wildcard", ["-cp", "lib/*", "probe.PrintProperties", "java.class.path"], {}, "java"),
    ("a class-path wildcard among other entries",
     ["-cp", "empty/*:lib/*:none/*", "probe.PrintProperties", "java.class.path"], {}, "java"),
    ("a wildcard in CLASSPATH", ["probe.PrintProperties", "java.class.path"], {"CLASSPATH": "lib/*"},
     "java"),
    ("a wildcard in a -D option is the virtual machine's",
     ["-Djava.class.path=lib/*:" + CLASSES, "probe.PrintProperties", "java.class.path"], {}, "java"),
    ("-server", ["-server", "-cp", CLASSES, "probe.PrintArgs"], {}, "java"),
    ("-client, which a present-day runtime does not have",
     ["-cp", CLASSES, "-client", "probe.PrintArgs"], {}, "java"),
    ("JDK_JAVA_OPTIONS goes first", ["-cp", CLASSES, "probe.PrintProperties", "p0"],
     {"JDK_JAVA_OPTIONS": "-Dp0='one two'"}, "java"),
    ("JDK_JAVA_OPTIONS with an argument file", ["-cp", CLASSES, "probe.PrintProperties", "p0"],
     {"JDK_JAVA_OPTIONS": "@opts.txt"}, "java"),
    ("JDK_JAVA_OPTIONS may not name a class", ["-cp", CLASSES, "probe.PrintArgs"],
     {"JDK_JAVA_OPTIONS": "probe.PrintArgs"}, "java"),
    ("JDK_JAVA_OPTIONS may not hold -jar", ["-cp", CLASSES, "probe.PrintArgs"],
     {"JDK_JAVA_OPTIONS": "-jar"}, "java"),
    ("JDK_JAVA_OPTIONS with a quote left open", ["-cp", CLASSES, "probe.PrintArgs"],
     {"JDK_JAVA_OPTIONS": "-Dx='a"}, "java"),
    ("--add-opens without its value", ["--add-opens"], {}, "usage:--add-opens requires modules to be specified\n"),
    ("-p without its value", ["-p"], {}, "usage:-p requires module path specification\n"),
    ("--class-path without its value", ["--class-path"], {}, "usage:--class-path requires class path specification\n"),
    ("-m without its value", ["-m"], {}, "usage:-m requires module name\n"),
    ("static main()", ["-cp", CLASSES, "probe.MainForms$StaticNoArguments"], {}, (0, "static main()\n", "")),
    ("instance main()", ["-cp", CLASSES, "probe.MainForms$InstanceNoArguments"], {},
     (0, "instance main()\n", "")),
    ("instance main(String[])", ["-cp", CLASSES, "probe.MainForms$InstanceArguments", "p", "q"], {},
     (0, "instance main(String[]) with p,q\n", "")),
    ("static main(String[]) before the others", ["-cp", CLASSES, "probe.MainForms$StaticFirst"], {},
     (0, "static main(String[])\n", "")),
    ("main(String[]) before main()", ["-cp", CLASSES, "probe.MainForms$ArgumentsFirst"], {},
     (0, "instance main(String[])\n", "")),
    ("a private main is passed over", ["-cp", CLASSES, "probe.MainForms$PrivateSkipped"], {},
     (0, "instance main()\n", "")),
    ("a private main alone is no main", ["-cp", CLASSES, "probe.MainForms$PrivateOnly"], {},
     (1, "", "No main method found in specified class.\n")),
    ("no main at all", ["-cp", CLASSES, "probe.MainForms$None"], {},
     (1, "", "No main method found in specified class.\n")),
]


def usage_of(program):
    from support import texts
    return texts.usage(program)


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    root = tmp_path_factory.mktemp("lines")
    lay_out(root)
    return root


def run_java(jdk, line, cwd, env):
    return proc.run([str(jdk / "bin" / "java"), *line], env=env, cwd=cwd)


def run_launcher(app_dir, line, cwd, env):
    return proc.run([str(app_dir.program), STOP, *line], env=env, cwd=cwd)


@pytest.mark.parametrize("name, line, env, expected", LINES, ids=[row[0] for row in LINES])
def test_a_line_runs_as_java_runs_it(app, work, name, line, env, expected):
    environment = clean_environment(**env)
    result = run_launcher(app(), line, work, environment)
    if expected == "java":
        want = run_java(build.JDK, line, work, environment)
        expected = (want.returncode, want.stdout, want.stderr)
    elif isinstance(expected, str):
        expected = (1, usage_of("launch_main"), expected[len("usage:"):])
    assert (result.returncode, result.stdout, result.stderr) == expected, result


@pytest.mark.skipif(not (JAVA25 / "bin" / "java").exists(), reason="no Java 25 runtime here")
@pytest.mark.parametrize("name, line", [(row[0], row[1]) for row in LINES if "main" in row[0]])
def test_every_main_form_runs_as_java_25_runs_it(app, work, name, line):
    environment = clean_environment()
    result = run_launcher(app(runtime=JAVA25), line, work, environment)
    want = run_java(JAVA25, line, work, environment)
    if want.returncode != 0:
        # Java 25's own message differs; the exit code does not.
        assert result.returncode == want.returncode, result
    else:
        assert (result.returncode, result.stdout, result.stderr) == (
            want.returncode, want.stdout, want.stderr), result


# Every option whose value is the next argument, alone at the end.
VALUE_OPTIONS = ["-cp", "-classpath", "--class-path", "-p", "--module-path", "--upgrade-module-path",
                 "--add-modules", "--limit-modules", "--add-reads", "--add-exports", "--add-opens",
                 "--patch-module", "--enable-native-access", "--module", "-m", "--module="]


@pytest.mark.parametrize("runtime", [build.JDK, JAVA25], ids=["17", "25"])
@pytest.mark.parametrize("option", VALUE_OPTIONS)
def test_a_missing_value_is_said_in_java_s_words(app, work, runtime, option):
    """java's line after its "Error: ", word for word; then the usage text."""
    if not (runtime / "bin" / "java").exists():
        pytest.skip("no such runtime here")
    environment = clean_environment()
    want = run_java(runtime, [option], work, environment)
    assert want.stderr.startswith("Error: "), want
    result = run_launcher(app(runtime=runtime), [option], work, environment)
    assert (result.returncode, result.stderr) == (1, want.stderr[len("Error: "):]), result
    assert result.stdout == usage_of("launch_main"), result


# OpenJDK 17 hands "--disable-@files" to the virtual machine, which refuses
# it; the runtimes after it stop expanding there, so that "@args.txt" is
# taken for the class's name.
DISABLED_FILES = [
    ("--disable-@files on the command line", ["--disable-@files", "@args.txt"], {}),
    ("--disable-@files in JDK_JAVA_OPTIONS", ["@args.txt"], {"JDK_JAVA_OPTIONS": "--disable-@files"}),
]


@pytest.mark.skipif(not (JAVA25 / "bin" / "java").exists(), reason="no Java 25 runtime here")
@pytest.mark.parametrize("name, line, env", DISABLED_FILES, ids=[row[0] for row in DISABLED_FILES])
def test_disabling_argument_files_works_as_in_java_25(app, work, name, line, env):
    environment = clean_environment(**env)
    result = run_launcher(app(runtime=JAVA25), line, work, environment)
    want = run_java(JAVA25, line, work, environment)
    # The missing class is described in the launcher's own words.
    unexpanded = "ClassNotFoundException: @args.txt"
    assert unexpanded in want.stderr, want
    assert unexpanded in result.stderr, result
    assert (result.returncode, result.stdout) == (want.returncode, want.stdout), result


def depth(result):
    found = re.fullmatch(r"depth=(\d+)\n", result.stdout)
    assert found and result.returncode == 0, result
    return int(found.group(1))


@pytest.mark.parametrize("stack", ["-Xss64m", "-Xss2m", None])
def test_main_has_the_stack_that_java_gives_it(app, work, stack):
    """Interpreted frames are of one size, so the depth main reaches
    measures its stack: within a tenth of what java reaches."""
    line = ([stack] if stack else []) + ["-Xint", "-cp", CLASSES, "probe.Recurse"]
    environment = clean_environment()
    ours = depth(run_launcher(app(), line, work, environment))
    theirs = depth(run_java(build.JDK, line, work, environment))
    assert abs(ours - theirs) <= theirs / 10, (ours, theirs)


@pytest.mark.parametrize("cpus", [None, "0", "0,1"])
def test_main_may_use_every_cpu_the_launcher_may(app, work, cpus):
    """main's thread starts on the launcher's CPU alone and must take back
    all of the launcher's, for itself and every thread the runtime makes."""
    pinned = ["taskset", "-c", cpus] if cpus else []
    line = ["-cp", CLASSES, "probe.Processors"]
    environment = clean_environment()
    ours = proc.run([*pinned, str(app().program), STOP, *line], env=environment, cwd=work)
    theirs = proc.run([*pinned, str(build.JDK / "bin" / "java"), *line], env=environment, cwd=work)
    assert (ours.returncode, ours.stdout) == (0, theirs.stdout), ours


def tether_debug(app, name, params, ini_bytes=None, env=None):
    """tether -debug with these params; its result."""
    app_dir = app(name, program="tether")
    text = ini_text({"appname": "p", "servicename": "P", "displayname": "P", "stopport": 9000}, params)
    app_dir.ini_path.write_bytes(ini_bytes(text) if ini_bytes else text.encode())
    return app_dir.run("-debug", env=env or clean_environment())


@pytest.mark.parametrize("name, encode", [
    ("UTF-8 without a byte-order mark", lambda text: text.encode("utf-8")),
    ("UTF-8 with a byte-order mark", lambda text: b"\xef\xbb\xbf" + text.encode("utf-8")),
    ("UTF-16 with a byte-order mark", lambda text: text.encode("utf-16")),
])
def test_an_ini_value_reaches_java_as_the_user_wrote_it(app, name, encode):
    result = tether_debug(app, name.replace(" ", "-"), ["-cp", CLASSES, "probe.PrintCodes", "café 日本"],
                          ini_bytes=encode)
    assert "<caf\\u00E9 \\u65E5\\u672C>\n" in result.stdout, result
    assert result.returncode == 0, result


def test_a_class_path_of_many_jars_arrives_whole(app, work):
    jars = [str(work / "lib" / f"missing-{i:04d}.jar") for i in range(400)]
    class_path = ":".join(jars + [CLASSES])
    assert len(class_path) > 16000
    result = tether_debug(app, "long", ["-cp", class_path, "probe.PrintProperties", "java.class.path"])
    assert f"param01={class_path}\n" in result.stdout, result
    assert f"java.class.path={class_path}\n" in result.stdout, result
    assert result.returncode == 0, result


def test_a_missing_ini_is_one_warning_in_debug_mode(app):
    app_dir = app("noini", program="tether")
    result = app_dir.run("-debug")
    ini = os.path.join(os.path.realpath(app_dir.bin), "tether.ini")
    assert result.stderr.startswith(f"Warning: {ini} not found; every value is its default.\n"), result


@pytest.mark.parametrize("kind", ["directory", "no permission"])
def test_an_ini_that_does_not_read_is_an_error(app, kind):
    app_dir = app(kind.replace(" ", "-"), program="tether")
    if kind == "directory":
        app_dir.ini_path.mkdir()
        reason = "Is a directory (0x15)"
    else:
        app_dir.ini_path.write_text("[java]\nparams=0\n")
        app_dir.ini_path.chmod(0)
        if os.access(app_dir.ini_path, os.R_OK):
            pytest.skip("root reads every file")
        reason = "Permission denied (0xd)"
    result = app_dir.run("-debug")
    ini = os.path.join(os.path.realpath(app_dir.bin), "tether.ini")
    assert f"Could not read the ini file {ini}: {reason}\n" in result.stderr, result
    assert result.returncode == 1, result
    assert "Debugging" not in result.stdout, result


@pytest.fixture(scope="module")
def latin1(tmp_path_factory):
    """An ISO-8859-1 locale of our own, made with localedef."""
    if shutil.which("localedef") is None:
        pytest.skip("no localedef")
    root = tmp_path_factory.mktemp("locale")
    done = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", str(root / "en_US.ISO-8859-1")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not (root / "en_US.ISO-8859-1").exists():
        pytest.skip(f"localedef failed: {done.stdout!r}")
    return clean_environment(LOCPATH=root, LC_ALL="en_US.ISO-8859-1")


@pytest.mark.skipif(not (JAVA25 / "bin" / "java").exists(), reason="no Java 25 runtime here")
def test_java_25_gets_arguments_and_paths_in_the_platform_encoding(app, work, latin1):
    folder = os.fsencode(work) + b"/Donn\xe9es"
    os.makedirs(folder, exist_ok=True)
    shutil.copy(PROBES / "with-main.jar", folder + b"/app.jar")
    program = os.fsencode(app(runtime=JAVA25).program)
    for line in ([b"-cp", CLASSES.encode(), b"probe.PrintCodes", b"caf\xe9"],
                 [b"-jar", folder + b"/app.jar", b"x"]):
        ours = subprocess.run([program, STOP.encode(), *line], env=latin1,
                              cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        theirs = subprocess.run([str(JAVA25 / "bin" / "java").encode(), *line], env=latin1, cwd=work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert theirs.returncode == 0, theirs
        assert (ours.returncode, ours.stdout, ours.stderr) == (0, theirs.stdout, theirs.stderr), line


def jni_warnings(result):
    # The runtime writes them to standard output.
    lines = (result.stdout + result.stderr).splitlines()
    return [line for line in lines if line.startswith("WARNING")]


# Each line once more under -Xcheck:jni, and the jar forms: the runtime's
# own check of every JNI call finds nothing that it does not find in java.
CHECKED_LINES = [row for row in LINES if not isinstance(row[3], str) or row[3] == "java"] + [
    ("-jar", ["-jar", str(PROBES / "with-main.jar"), "j"], {}, "java"),
    ("-jar without a Main-Class", ["-jar", str(PROBES / "without-main.jar")], {}, "java"),
    ("-jar of no jar", ["-jar", str(PROBES / "not-a-jar.jar")], {}, "java"),
    ("many arguments", ["-cp", CLASSES, "probe.PrintArgs", *[f"a{i}" for i in range(60)]], {}, "java"),
    ("-version", ["-version"], {}, "java"),
]


@pytest.mark.parametrize("name, line, env, expected", CHECKED_LINES,
                         ids=[row[0] for row in CHECKED_LINES])
def test_the_runtimes_jni_check_finds_nothing(app, work, name, line, env, expected):
    environment = clean_environment(**env)
    checked = ["-Xcheck:jni", *line]
    result = run_launcher(app(), checked, work, environment)
    theirs = jni_warnings(run_java(build.JDK, checked, work, environment)) if expected == "java" else []
    assert jni_warnings(result) == theirs, result
