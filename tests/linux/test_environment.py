"""[env] and %NAME% with the real runtime, through tether -debug: the
entries reach System.getenv, the runtime search (JAVA_HOME), the
launcher's own variables (JDK_JAVA_OPTIONS, CLASSPATH, the trace switch)
and every value of [service] and [java], with the INI file's folder as
%TETHER_INI_DIR%; the echo shows each value as written."""

import os

from support import layout
from support.build import JDK, PROBE_CLASSES
from support.system import clean_environment


def write_ini(app_dir, service, params, env_lines):
    lines = ["[service]", "servicename=EnvProbe", "displayname=Env Probe"]
    lines += [f"{key}={value}" for key, value in service.items()]
    lines += ["[java]", f"params={len(params)}"]
    lines += [f"param{i:02d}={value}" for i, value in enumerate(params)]
    lines += ["[env]", *env_lines]
    app_dir.ini_path.write_text("\n".join(lines) + "\n")


def test_env_entries_reach_the_application_in_order_and_expanded(app):
    app_dir = app("entries", program="tether")
    folder = os.path.realpath(app_dir.bin)
    write_ini(app_dir, {"stopport": "%PORT%"},
              ["-Xrs", "-cp", "%PROBES%", "probe.PrintEnvironment",
               "APP_HOME", "GREETING", "LITERAL", "LATER", "OLD", "PORT"],
              ["PROBES=" + str(PROBE_CLASSES),
               "APP_HOME=%TETHER_INI_DIR%/..",
               "GREETING=hello %WHO%, %MISSING%",
               "LITERAL=100%% of %%WHO%%",
               "LATER=%NEXT%",
               "NEXT=set after LATER",
               "OLD=",
               "; COMMENTED=1",
               "PORT=9123"])
    result = app_dir.run("-debug", env=clean_environment(WHO="world", OLD="inherited"))
    assert result.returncode == 0, result
    assert "\n".join([
        f"APP_HOME={folder}/..",
        "GREETING=hello world, %MISSING%",
        "LITERAL=100% of %WHO%",
        "LATER=%NEXT%",
        "OLD=null",
        "PORT=9123",
    ]) + "\n" in result.stdout, result
    # The echo: each value as written, [env] last; the port as read.
    assert "-Dservice.stop.port=%PORT%\n23a3\n" in result.stdout, result
    assert "param02=%PROBES%\n" in result.stdout, result
    assert ("\n[env]\nPROBES=" + str(PROBE_CLASSES) + "\nAPP_HOME=%TETHER_INI_DIR%/..\n"
            "GREETING=hello %WHO%, %MISSING%\nLITERAL=100%% of %%WHO%%\nLATER=%NEXT%\n"
            "NEXT=set after LATER\nOLD=\nPORT=9123\nDebugging Env Probe.\n") in result.stdout, result


def test_java_home_in_env_finds_the_runtime(app, scratch):
    """No runtime in the application home, none in the environment: the
    one that [env] names is loaded, and its trace switch is on."""
    app_dir = app("home", program="tether", runtime=None)
    mirror = layout.make_mirror(scratch / "runtimes" / "mirror")
    write_ini(app_dir, {"stopport": "9000"},
              ["-Xrs", "probe.PrintEnvironment", "JAVA_HOME"],
              ["RUNTIMES=%TETHER_INI_DIR%/../../runtimes",
               "JAVA_HOME=%RUNTIMES%/mirror",
               "_JAVA_LAUNCHER_DEBUG=1",
               "CLASSPATH=" + str(PROBE_CLASSES)])
    (scratch / "no-java").mkdir()
    result = app_dir.run("-debug", env=clean_environment(PATH=scratch / "no-java"))
    home = os.path.realpath(app_dir.bin) + "/../../runtimes/mirror"
    assert f"\nPath to JVM is {home}/lib/server/libjvm.so\n" in result.stdout, result
    assert result.stdout.endswith(f"JAVA_HOME={home}\n"), result
    assert (result.returncode, result.stderr) == (0, ""), result


def test_jdk_java_options_and_classpath_from_env_reach_the_launcher(app):
    app_dir = app("options", program="tether")
    write_ini(app_dir, {"stopport": "9000"},
              ["-Xrs", "probe.PrintProperties", "from.env", "java.class.path"],
              ["JDK_JAVA_OPTIONS=-Dfrom.env=%WHO%", "CLASSPATH=" + str(PROBE_CLASSES)])
    result = app_dir.run("-debug", env=clean_environment(WHO="yes", CLASSPATH="/bogus"))
    assert result.stdout.endswith(f"from.env=yes\njava.class.path={PROBE_CLASSES}\n"), result
    assert result.stderr == "NOTE: Picked up JDK_JAVA_OPTIONS: -Dfrom.env=yes\n", result
    assert result.returncode == 0, result


def test_an_ini_without_names_keeps_its_meaning(app):
    """Texts with a lone '%' or a name no one sets reach Java as written."""
    app_dir = app("plain", program="tether")
    write_ini(app_dir, {"stopport": "9000"},
              ["-Xrs", "-cp", str(PROBE_CLASSES), "-Dp=50%", "-Dq=%NOT_SET_ANYWHERE%",
               "probe.PrintProperties", "p", "q"], [])
    result = app_dir.run("-debug")
    assert result.stdout.endswith("p=50%\nq=%NOT_SET_ANYWHERE%\n"), result
    assert "[env]" not in result.stdout, result
    assert result.returncode == 0, result


def test_an_env_name_past_ascii_reaches_the_application_from_a_unicode_file(app):
    name = "CAF\u00c9_\u670d\u52a1"
    params = ["-Xrs", "-cp", str(PROBE_CLASSES), "probe.PrintEnvironment", name]
    lines = ["[service]", "servicename=EnvProbe", "[java]", f"params={len(params)}"]
    lines += [f"param{i:02d}={value}" for i, value in enumerate(params)]
    text = "\n".join(lines + ["[env]", f"{name}=caf\u00e9"]) + "\n"
    for index, data in enumerate([b"\xef\xbb\xbf" + text.encode("utf-8"),
                                  b"\xff\xfe" + text.encode("utf-16-le")]):
        app_dir = app(f"unicode-name-{index}", program="tether")
        app_dir.ini_path.write_bytes(data)
        result = app_dir.run("-debug")
        assert result.returncode == 0, (index, result)
        assert f"\n{name}=caf\u00e9\n" in result.stdout, (index, result.stdout)
        # The echo names it as written, in the locale's text.
        assert f"\n[env]\n{name}=caf\u00e9\n" in result.stdout, (index, result.stdout)
