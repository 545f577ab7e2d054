"""Where the launcher finds the Java runtime and which library it loads,
with the real runtime and with "mirrors" of it (directories that hold links
to its libraries), through launch_main; and -X, which needs the loaded
library's directory."""

import os
import pathlib

import pytest

from support import layout, proc
from support.ini import ini_text
from support.system import clean_environment
from support.build import JDK, PROBE_CLASSES

STOP = "-Dservice.stop.port=9000"
HOME_PROBE = [STOP, "probe.PrintProperties", "java.home"]
REAL_HOME = f"java.home={os.path.realpath(JDK)}\n"
NO_DEFAULT_RUNTIME = not os.path.exists(layout.DEFAULT_RUNTIME)


def run_traced(app_dir, vector, **env):
    changes = {"CLASSPATH": PROBE_CLASSES, "_JAVA_LAUNCHER_DEBUG": "1"}
    changes.update(env)
    return app_dir.run(*vector, env=clean_environment(**changes))


def assert_ran_with(result, library):
    """The run loaded this library and reached main in the real runtime."""
    lines = result.stdout.splitlines()
    assert lines[:2] == ["----_JAVA_LAUNCHER_DEBUG----", f"Path to JVM is {library}"], result
    assert result.stdout.endswith(REAL_HOME), result
    assert (result.returncode, result.stderr) == (0, ""), result


def home_is_runtime(app_dir):
    layout.make_mirror(app_dir.root)


# name, the jre link, what else the application home holds, environment
# changes, the library (relative to the application's real path, or
# absolute)
LOCATIONS = [
    ("through the jre link", "jre", None, {}, "jre/lib/server/libjvm.so"),
    ("the application home is itself a runtime", None, home_is_runtime, {},
     "lib/server/libjvm.so"),
    ("the application home before its jre link", "jre", home_is_runtime, {},
     "lib/server/libjvm.so"),
    ("the jre link before JAVA_HOME", "jre", None, {"JAVA_HOME": "/nowhere/at/all"},
     "jre/lib/server/libjvm.so"),
    ("through JAVA_HOME", None, None, {"JAVA_HOME": JDK}, f"{JDK}/lib/server/libjvm.so"),
]


@pytest.mark.parametrize("name, runtime, extra, env, library", LOCATIONS, ids=[c[0] for c in LOCATIONS])
def test_where_the_runtime_is_found(app, name, runtime, extra, env, library):
    app_dir = app(name.replace(" ", "-"), runtime=runtime)
    if extra is not None:
        extra(app_dir)
    real_root = os.path.realpath(app_dir.root)
    assert_ran_with(run_traced(app_dir, HOME_PROBE, **env), os.path.join(real_root, library))


@pytest.mark.skipif(not NO_DEFAULT_RUNTIME, reason=f"{layout.DEFAULT_RUNTIME} exists on this machine")
@pytest.mark.parametrize("name, env", [
    ("JAVA_HOME not set", {"JAVA_HOME": None}),
    ("JAVA_HOME empty", {"JAVA_HOME": ""}),
    ("JAVA_HOME names no runtime", {"JAVA_HOME": PROBE_CLASSES}),
])
def test_no_runtime_anywhere(app, scratch, name, env):
    app_dir = app(runtime=None)
    # A PATH without java: this machine's java would be found there.
    (scratch / "no-java").mkdir()
    result = app_dir.run(*HOME_PROBE, env=clean_environment(CLASSPATH=PROBE_CLASSES,
                                                            PATH=scratch / "no-java", **env))
    lines = result.stderr.splitlines()
    assert len(lines) == 2, result
    assert "JAVA_HOME" in lines[0]
    assert str(layout.DEFAULT_RUNTIME) in lines[0]
    if env["JAVA_HOME"]:
        assert str(env["JAVA_HOME"]) in lines[0]
    home = os.path.realpath(app_dir.root)
    assert lines[1] == f"Also looked at: {home} and {home}/jre, java on PATH (none).", result
    assert (result.returncode, result.stdout) == (1, ""), result


# The first of hotspot, server and client whose library exists.
@pytest.mark.parametrize("kind", ["hotspot", "server", "client"])
def test_default_vm_kind(app, scratch, kind):
    app_dir = app(kind, runtime=None)
    mirror = layout.make_mirror(scratch / f"{kind}-mirror", kind=kind)
    assert_ran_with(run_traced(app_dir, HOME_PROBE, JAVA_HOME=mirror), f"{mirror}/lib/{kind}/libjvm.so")


# The kind is "classic" when no other library exists; a kind named by
# entry 1 is loaded without looking first. None: a mirror without one.
LOADING = [
    ("no known library: classic", None, [STOP, "probe.PrintArgs"], "lib/classic/libjvm.so"),
    ("-classic as entry 1", JDK, ["-classic", "probe.PrintArgs"], "lib/classic/libjvm.so"),
    ("-hotspot as entry 1", JDK, ["-hotspot", "probe.PrintArgs"], "lib/hotspot/libjvm.so"),
]


@pytest.mark.parametrize("name, home, vector, library", LOADING, ids=[c[0] for c in LOADING])
def test_loading_fails(app, scratch, name, home, vector, library):
    if home is None:
        home = layout.make_mirror(scratch / "bare-mirror")
        os.remove(home / "lib" / "server" / "libjvm.so")
    app_dir = app(name.replace(" ", "-").replace(":", ""), runtime=None)
    result = app_dir.run(*vector, env=clean_environment(JAVA_HOME=home))
    assert result.stderr.splitlines()[0] == f"Error loading: {home}/{library}", result
    assert (result.returncode, result.stdout) == (1, ""), result


VM_KIND_OPTION = [
    # Entry 1 names the kind and is dropped with entry 0.
    ("-hotspot as entry 1", ["-hotspot", "probe.PrintArgs", "a"], 0, "argc=1\narg[0]=<a>\n", ""),
    # Anywhere else it is an option for the virtual machine, which does
    # not know it.
    ("-hotspot later", [STOP, "-hotspot", "probe.PrintArgs"], 1, "",
     "Could not create the Java virtual machine.\n"),
]


@pytest.mark.parametrize("name, vector, code, stdout, stderr_end", VM_KIND_OPTION,
                         ids=[c[0] for c in VM_KIND_OPTION])
def test_vm_kind_option(app, scratch, name, vector, code, stdout, stderr_end):
    hotspot = layout.make_mirror(scratch / "hotspot-mirror", kind="hotspot")
    app_dir = app(runtime=None)
    result = app_dir.run(*vector, env=clean_environment(JAVA_HOME=hotspot, CLASSPATH=PROBE_CLASSES))
    assert (result.returncode, result.stdout) == (code, stdout), result
    assert result.stderr.endswith(stderr_end), result


def test_a_mirror_runs_in_its_real_home(app, scratch):
    mirror = layout.make_mirror(scratch / "mirror")
    app_dir = app(runtime=mirror)
    result = app_dir.run(STOP, "probe.PrintProperties", "java.home", "sun.boot.library.path",
                         env=clean_environment(CLASSPATH=PROBE_CLASSES))
    real = os.path.realpath(JDK)
    assert result.stdout == f"java.home={real}\nsun.boot.library.path={real}/lib\n", result
    assert result.returncode == 0, result


# Longer than one 128-byte piece of the copy, with lines of every length.
XUSAGE = b"".join(b"    -Xopt%02d%s  an option of the mirror\n" % (i, b"x" * i) for i in range(12))

EXTENDED_USAGE = [
    ("Xusage.txt beside the library", XUSAGE, 0, XUSAGE, None),
    ("an empty Xusage.txt", b"", 0, b"", None),
    ("no Xusage.txt, as in the real runtime", None, 1, b"", "lib/server/Xusage.txt"),
]


def test_the_usage_text_spans_several_pieces():
    assert len(XUSAGE) > 3 * 128


@pytest.mark.parametrize("name, content, code, stdout, missing", EXTENDED_USAGE,
                         ids=[c[0] for c in EXTENDED_USAGE])
def test_extended_usage(app, name, content, code, stdout, missing):
    app_dir = app(name.replace(" ", "-").replace(",", ""))
    if content is not None:
        (app_dir.root / "jre").unlink()
        mirror = layout.make_mirror(app_dir.root / "mirror", xusage=content)
        (app_dir.root / "jre").symlink_to(mirror)
    result = app_dir.run(STOP, "-X", "probe.PrintArgs")
    assert result.returncode == code, result
    assert result.stdout.encode() == stdout, result
    if missing is None:
        assert result.stderr == "", result
    else:
        assert result.stderr == f"Can't open {app_dir.runtime_home}/{missing}\n"


# ---- Beyond JAVA_HOME and the default runtime ------------------------------

REAL_LIBRARY = f"{os.path.realpath(JDK)}/lib/server/libjvm.so"


@pytest.mark.skipif(not NO_DEFAULT_RUNTIME, reason=f"{layout.DEFAULT_RUNTIME} exists on this machine")
def test_java_on_path_is_followed_through_its_links(app, scratch):
    # bin/java -> alternatives/java -> the JDK's bin/java, as Debian's
    # alternatives link /usr/bin/java; a folder without java comes first.
    (scratch / "empty").mkdir()
    (scratch / "alternatives").mkdir()
    (scratch / "alternatives" / "java").symlink_to(JDK / "bin" / "java")
    (scratch / "bin").mkdir()
    (scratch / "bin" / "java").symlink_to(scratch / "alternatives" / "java")
    app_dir = app(runtime=None)
    path = f"{scratch / 'empty'}::{scratch / 'bin'}"
    assert_ran_with(run_traced(app_dir, HOME_PROBE, PATH=path), REAL_LIBRARY)


@pytest.mark.skipif(not NO_DEFAULT_RUNTIME, reason=f"{layout.DEFAULT_RUNTIME} exists on this machine")
def test_java_home_comes_before_path(app, scratch):
    mirror = layout.make_mirror(scratch / "mirror")
    app_dir = app(runtime=None)
    result = run_traced(app_dir, HOME_PROBE, JAVA_HOME=mirror, PATH=JDK / "bin")
    assert_ran_with(result, f"{mirror}/lib/server/libjvm.so")


def test_configured_home_is_the_only_runtime_considered(app, scratch):
    # The jre link and JAVA_HOME name runtimes that must not be taken.
    app_dir = app("configured", program="tether", runtime="jre")
    mirror = layout.make_mirror(app_dir.bin / "rt")
    empty = scratch / "empty"
    empty.mkdir()
    relative = f"{os.path.realpath(app_dir.bin)}/rt/lib/server/libjvm.so"
    cases = [
        # home=, the library loaded (None: none), standard error
        (str(mirror), f"{mirror}/lib/server/libjvm.so", ""),
        ("rt", relative, ""),
        ("rt/", relative, ""),
        (str(empty), None,
         f"No Java runtime at {empty}, the home that the INI file names: no lib/libjava.so below it.\n"),
    ]
    for home, library, stderr in cases:
        app_dir.write_ini(ini_text({"servicename": "configured"},
                                   ["-cp", PROBE_CLASSES, "probe.PrintProperties", "java.home"])
                          + f"home={home}\n")
        result = app_dir.run("-debug", env=clean_environment(_JAVA_LAUNCHER_DEBUG=1, JAVA_HOME=JDK))
        assert f"home={home}\n" in result.stdout, result
        assert result.stderr == stderr, (home, result)
        if library is None:
            assert "Path to JVM" not in result.stdout, result
        else:
            assert f"Path to JVM is {library}\n" in result.stdout, (home, result)
            assert REAL_HOME in result.stdout, result


def deep_folder(root, length):
    """A folder below root whose real path has exactly length characters."""
    path = os.path.realpath(root)
    while len(path) < length:
        step = min(200, length - len(path) - 1)
        if step <= 0:
            path += "x" * (length - len(path))
            break
        path = os.path.join(path, "d" * step)
    os.makedirs(path, exist_ok=True)
    assert len(path) == length
    return pathlib.Path(path)


def test_an_executable_path_that_does_not_fit_is_too_long(scratch):
    # 260 to 505 characters: the INI file is named, the launcher's paths
    # are not; its jre link must not be used through a cut path.
    for length in (260, 400):
        folder = deep_folder(scratch / f"p{length}", length - len("/bin/launch_main"))
        program = layout.install(folder / "bin", layout.PROGRAMS["launch_main"], "launch_main")
        (folder / "jre").symlink_to(JDK)
        assert len(str(program)) == length
        result = proc.run([program, *HOME_PROBE], env=clean_environment(CLASSPATH=PROBE_CLASSES,
                                                                         JAVA_HOME=JDK))
        assert result.stderr == f"Path too long (over 259 characters): {program}\n", result
        assert (result.returncode, result.stdout) == (1, ""), result


def test_a_path_too_long_to_name_the_ini_file_is_said_in_debug_mode(scratch):
    for length in (508, 600):
        folder = deep_folder(scratch / f"p{length}", length - len("/bin/tether"))
        program = layout.install(folder / "bin", layout.PROGRAMS["tether"], "tether")
        assert len(str(program)) == length
        result = proc.run([program, "-debug"], env=clean_environment(JAVA_HOME=JDK))
        lines = result.stderr.splitlines()
        assert lines[0] == f"Path too long (over 511 characters): {program}.ini", result
        assert lines[1] == f"Path too long (over 259 characters): {program}", result
