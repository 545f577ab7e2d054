"""The launcher against the real Java runtime, through launch_main, whose
arguments are the launch vector and whose exit code is the launcher's:
main classes and jars, the application's arguments, the options that end a
run, the translated options as the virtual machine takes them, and the
trace listing."""

import re
import subprocess

import pytest

from support import build, texts
from support.system import clean_environment
from support.build import PROBES, PROBE_CLASSES

STOP = "-Dservice.stop.port=9000"
WITH_MAIN = PROBES / "with-main.jar"
WITHOUT_MAIN = PROBES / "without-main.jar"
NO_MANIFEST = PROBES / "no-manifest.jar"
NOT_A_JAR = PROBES / "not-a-jar.jar"
MISSING_JAR = PROBES / "missing.jar"


USAGE = texts.usage("launch_main")


def printed_args(*args):
    return f"argc={len(args)}\n" + "".join(f"arg[{i}]=<{a}>\n" for i, a in enumerate(args))


def real_version_lines():
    """What the launcher must print for -version: the three properties as
    the JDK's own java reads them."""
    done = subprocess.run([str(build.JDK / "bin" / "java"), "-cp", str(PROBE_CLASSES),
                           "probe.PrintProperties", "java.version", "java.vm.name", "java.vm.info"],
                          env=clean_environment(), stdout=subprocess.PIPE, check=True)
    values = dict(line.split("=", 1) for line in done.stdout.decode().splitlines())
    release = (build.JDK / "release").read_text()
    assert f'JAVA_VERSION="{values["java.version"]}"' in release, (values, release)
    return (f"java version \"{values['java.version']}\"\n"
            f"{values['java.vm.name']} ({values['java.vm.info']})\n")


class Pattern:
    """Expected text given as a regular expression over the whole text."""

    def __init__(self, regex):
        self.regex = regex

    def __repr__(self):
        return f"Pattern({self.regex!r})"


REFUSED = Pattern(r"(?s:.*\n)?Could not create the Java virtual machine\.\n")
THROWN = Pattern(r'Exception in thread "main" java\.lang\.IllegalStateException: thrown from main\n'
                 r"\tat probe\.Throws\.main\(Throws\.java:\d+\)\n")
NO_CLASS = Pattern(r'Exception in thread "main" java\.lang\.NoClassDefFoundError: probe/Missing\n'
                   r"Caused by: java\.lang\.ClassNotFoundException: probe\.Missing\n(?:\tat .*\n)*")

PROPERTY_NAMES = [f"probe.p{i}" for i in range(12)]

# name, launch vector after the program, environment changes, exit code,
# standard output, standard error. CLASSPATH names the probes unless a row
# changes it; None removes a variable.
RUNS = [
    ("arguments reach main whole and in order",
     [STOP, "probe.PrintArgs", "one", "-two", "--three", "-version", "-cp", "", "four five", "-jar"],
     {}, 0, printed_args("one", "-two", "--three", "-version", "-cp", "", "four five", "-jar"), ""),
    ("no arguments give an empty array", [STOP, "probe.PrintArgs"], {}, 0, printed_args(), ""),
    ("a class name written with slashes", [STOP, "probe/PrintArgs", "x"], {}, 0, printed_args("x"), ""),
    ("the stop port and a -D option reach the application",
     [STOP, "-Dprobe.value=a value", "probe.PrintProperties", "service.stop.port", "probe.value"],
     {}, 0, "service.stop.port=9000\nprobe.value=a value\n", ""),
    ("a dozen options all reach the virtual machine",
     [STOP] + [f"-D{name}=v{i}" for i, name in enumerate(PROPERTY_NAMES)]
     + ["probe.PrintProperties"] + PROPERTY_NAMES,
     {}, 0, "".join(f"{name}=v{i}\n" for i, name in enumerate(PROPERTY_NAMES)), ""),
    ("-cp takes an entry that begins with '-' as the class path",
     [STOP, "-cp", f"-x:{PROBE_CLASSES}", "probe.PrintProperties", "java.class.path"],
     {}, 0, f"java.class.path=-x:{PROBE_CLASSES}\n", ""),
    ("a jar with Main-Class", [STOP, "-jar", WITH_MAIN, "a", "-b"], {"CLASSPATH": None},
     0, printed_args("a", "-b"), ""),
    ("-jar anywhere among the options", [STOP, "-jar", "-Dprobe.x=1", WITH_MAIN, "a"],
     {"CLASSPATH": None}, 0, printed_args("a"), ""),
    ("a jar without Main-Class", [STOP, "-jar", WITHOUT_MAIN], {}, 1, "",
     texts.no_manifest_attribute(WITHOUT_MAIN)),
    ("a jar without a manifest", [STOP, "-jar", NO_MANIFEST], {}, 1, "",
     texts.no_manifest_attribute(NO_MANIFEST)),
    ("a file that is no jar", [STOP, "-jar", NOT_A_JAR], {}, 1, "", texts.no_manifest_attribute(NOT_A_JAR)),
    ("a jar that does not exist", [STOP, "-jar", MISSING_JAR], {}, 1, "",
     texts.no_manifest_attribute(MISSING_JAR)),
    ("-jar with no jar file after it", [STOP, "-jar"], {}, 1, USAGE, ""),
    ("a class that does not exist", [STOP, "probe.Missing"], {}, 1, "", NO_CLASS),
    ("a class whose main is an instance method", [STOP, "probe.NoMain"], {}, 0,
     "an instance method named main\n", ""),
    ("a class without any main", [STOP, "probe.MainForms$None"], {}, 1, "",
     "No main method found in specified class.\n"),
    ("main ended by an exception", [STOP, "probe.Throws"], {}, 1, "about to throw\n", THROWN),
    ("a non-daemon thread outlives main", [STOP, "probe.OutlivesMain"], {}, 0,
     "main returns\nworker ends\n", ""),
    ("nothing to run", [STOP], {}, 1, USAGE, ""),
    ("the program's path alone", [], {}, 1, USAGE, ""),
    ("an option the virtual machine refuses", [STOP, "-Xbogus", "probe.PrintArgs"], {}, 1, "", REFUSED),
    ("options are case-sensitive: -CP goes to the virtual machine", [STOP, "-CP", "probe.PrintArgs"],
     {}, 1, "", REFUSED),
    ("-help", [STOP, "-help", "probe.PrintArgs"], {}, 0, USAGE, ""),
    ("-h", [STOP, "-h"], {}, 0, USAGE, ""),
    ("-?", [STOP, "-?"], {}, 0, USAGE, ""),
    ("-help before -version", [STOP, "-help", "-version"], {}, 0, USAGE, ""),
    ("-fullversion", [STOP, "-fullversion", "probe.PrintArgs"], {}, 0, "",
     'launch_main full version "1.2"\n'),
    ("-cp without a value", [STOP, "-cp"], {}, 1, USAGE, "-cp requires class path specification\n"),
    ("-classpath without a value", [STOP, "-classpath"], {}, 1, USAGE,
     "-classpath requires class path specification\n"),
    ("a warning for an option no longer supported", [STOP, "-checksource", "probe.PrintArgs"], {}, 0,
     printed_args(), "Warning: -checksource option is no longer supported.\n"),
]

VERSION_RUNS = [
    ("-version", [STOP, "-version"]),
    ("-version ends the options: a class after it is not run", [STOP, "-version", "probe.Throws"]),
    ("-version after other options", [STOP, "-Xmx64m", "-version", "-help"]),
]

# Translated options as the real virtual machine takes them: the option in
# the trace listing, and how the run ends ("runs": main ran; "refused": the
# creation failed; "ends": the virtual machine ended the process itself
# during creation, so the launcher never got to report).
TRANSLATIONS = [
    ("-verbosegc", "-verbose:gc", "runs"),
    ("-debug", "-Xdebug", "runs"),
    ("-noclassgc", "-Xnoclassgc", "runs"),
    ("-Xfuture", "-Xverify:all", "runs"),
    ("-verify", "-Xverify:all", "runs"),
    ("-verifyremote", "-Xverify:remote", "runs"),
    ("-noverify", "-Xverify:none", "runs"),
    ("-ss512k", "-Xss512k", "runs"),
    ("-ms8m", "-Xms8m", "runs"),
    ("-mx64m", "-Xmx64m", "runs"),
    ("-Xmx64m", "-Xmx64m", "runs"),
    ("-t", "-Xt", "refused"),
    ("-tm", "-Xtm", "refused"),
    ("-oss400k", "-Xoss400k", "refused"),
    ("-", "-", "refused"),
    ("-prof", "-Xrunhprof:cpu=old,file=java.prof", "ends"),
    ("-prof:app.prof", "-Xrunhprof:cpu=old,file=app.prof", "ends"),
]


@pytest.fixture
def app_dir(app):
    return app()


def run_vector(app_dir, vector, env_changes=None, **kwargs):
    changes = {"CLASSPATH": PROBE_CLASSES}
    changes.update(env_changes or {})
    return app_dir.run(*vector, env=clean_environment(**changes), **kwargs)


def assert_text(actual, expected, what):
    if isinstance(expected, Pattern):
        assert re.fullmatch(expected.regex, actual), f"{what} against {expected}"
    else:
        assert actual == expected, what


@pytest.mark.parametrize("name, vector, env, code, stdout, stderr", RUNS, ids=[run[0] for run in RUNS])
def test_runs(app_dir, name, vector, env, code, stdout, stderr):
    result = run_vector(app_dir, vector, env)
    assert_text(result.stdout, stdout, f"stdout of {result}")
    assert_text(result.stderr, stderr, f"stderr of {result}")
    assert result.returncode == code, result


@pytest.fixture(scope="module")
def version_lines():
    return real_version_lines()


@pytest.mark.parametrize("name, vector", VERSION_RUNS, ids=[run[0] for run in VERSION_RUNS])
def test_version_prints_the_runtimes_own_properties(app_dir, version_lines, name, vector):
    result = run_vector(app_dir, vector)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", version_lines)


@pytest.mark.parametrize("entry, option, outcome", TRANSLATIONS)
def test_translated_options_reach_the_virtual_machine(app_dir, entry, option, outcome):
    result = run_vector(app_dir, [STOP, entry, "probe.PrintArgs"], {"_JAVA_LAUNCHER_DEBUG": "1"})
    assert ", nOptions is 7\n" in result.stdout, result
    assert f"    option[ 2] = '{option}'\n" in result.stdout, result
    assert "".join(own_options(3, "probe.PrintArgs")) in result.stdout.replace("\n", ""), result
    if outcome == "runs":
        assert "argc=0" in result.stdout.splitlines(), result
        assert result.returncode == 0, result
    elif outcome == "refused":
        assert result.stderr.endswith("Could not create the Java virtual machine.\n"), result
        assert result.returncode == 1, result
    else:
        assert "Could not create the Java virtual machine." not in result.stderr, result
        assert "micro seconds to InitializeJVM" not in result.stdout, result
        assert result.returncode == 1, result


def own_options(first, command=None):
    """The listing's lines for tether's own options, which come last: the
    command when an application runs, the launcher's name, the exit and
    abort hooks."""
    texts = ([f"-Dsun.java.command={command}"] if command is not None else []) + [
        "-Dsun.java.launcher=tether", "exit", "abort"]
    return [f"    option[{first + i:2d}] = '{text}'" for i, text in enumerate(texts)]


def trace_cases(home):
    banner = "----_JAVA_LAUNCHER_DEBUG----"
    jvm = f"Path to JVM is {home}/lib/server/libjvm.so"
    init = re.compile(r"-?\d+ micro seconds to InitializeJVM")
    load = re.compile(r"-?\d+ micro seconds to load main class")
    many = [f"-Dprobe.k{i}=v" for i in range(9)]
    return [
        ("a class run",
         [STOP, "-Xmx64m", "-cp", PROBE_CLASSES, "probe.PrintArgs", "a", "-b", "c d"],
         {"CLASSPATH": "/from/the/environment"},
         [banner, jvm, "JavaVM args:",
          "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 8",
          "    option[ 0] = '-Djava.class.path=/from/the/environment'",
          "    option[ 1] = '-Dservice.stop.port=9000'",
          "    option[ 2] = '-Xmx64m'",
          f"    option[ 3] = '-Djava.class.path={PROBE_CLASSES}'"]
         + own_options(4, "probe.PrintArgs a -b c d") + [
          init, "Main-Class is 'probe.PrintArgs'", "Apps' argc is 3",
          "    argv[ 0] = 'a'", "    argv[ 1] = '-b'", "    argv[ 2] = 'c d'",
          load, banner, "argc=3", "arg[0]=<a>", "arg[1]=<-b>", "arg[2]=<c d>"]),
        ("a jar run: three class paths in order, no class name yet",
         [STOP, "-cp", "/from/the/option", "-jar", WITH_MAIN, "x"],
         {"CLASSPATH": None},
         [banner, jvm, "JavaVM args:",
          "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 8",
          "    option[ 0] = '-Djava.class.path=.'",
          "    option[ 1] = '-Dservice.stop.port=9000'",
          "    option[ 2] = '-Djava.class.path=/from/the/option'",
          f"    option[ 3] = '-Djava.class.path={WITH_MAIN}'"] + own_options(4, f"{WITH_MAIN} x") + [
          init, "Main-Class is ''", "Apps' argc is 1", "    argv[ 0] = 'x'",
          load, banner, "argc=1", "arg[0]=<x>"]),
        ("eleven options: the index keeps two columns",
         [STOP] + many + ["probe.PrintArgs"], {},
         [banner, jvm, "JavaVM args:",
          "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 15",
          f"    option[ 0] = '-Djava.class.path={PROBE_CLASSES}'",
          "    option[ 1] = '-Dservice.stop.port=9000'"]
         + [f"    option[{i + 2:2d}] = '{text}'" for i, text in enumerate(many)]
         + own_options(11, "probe.PrintArgs")
         + [init, "Main-Class is 'probe.PrintArgs'", "Apps' argc is 0", load, banner, "argc=0"]),
        ("a version run", [STOP, "-version"], {},
         [banner, jvm, "JavaVM args:",
          "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 5",
          f"    option[ 0] = '-Djava.class.path={PROBE_CLASSES}'",
          "    option[ 1] = '-Dservice.stop.port=9000'"] + own_options(2)),
        ("nothing to run", [STOP], {},
         [banner, jvm, "JavaVM args:",
          "    version 0x00010002, ignoreUnrecognized is JNI_FALSE, nOptions is 5",
          f"    option[ 0] = '-Djava.class.path={PROBE_CLASSES}'",
          "    option[ 1] = '-Dservice.stop.port=9000'"] + own_options(2) + USAGE.splitlines()),
    ]


TRACE_NAMES = ["a class run", "a jar run: three class paths in order, no class name yet",
               "eleven options: the index keeps two columns", "a version run", "nothing to run"]


@pytest.mark.parametrize("name", TRACE_NAMES)
def test_trace_listing(app_dir, name):
    cases = {case[0]: case for case in trace_cases(app_dir.runtime_home)}
    assert sorted(cases) == sorted(TRACE_NAMES)
    _, vector, env, expected = cases[name]
    # Only the variable's presence counts, not its value.
    changes = {"_JAVA_LAUNCHER_DEBUG": ""}
    changes.update(env)
    result = run_vector(app_dir, vector, changes)
    lines = result.stdout.splitlines()
    assert len(lines) == len(expected), result
    for index, (line, want) in enumerate(zip(lines, expected)):
        if isinstance(want, re.Pattern):
            assert want.search(line), f"line {index} of {result}"
        else:
            assert line == want, f"line {index} of {result}"


def test_no_trace_without_the_variable(app_dir):
    result = run_vector(app_dir, [STOP, "probe.PrintArgs", "a"])
    assert (result.returncode, result.stdout, result.stderr) == (0, printed_args("a"), "")
