"""A clean environment and free ports, for runs on either system."""

import os
import socket
import subprocess

# Variables of the caller's environment that would change a run.
CLEARED = ("JAVA_HOME", "CLASSPATH", "_JAVA_LAUNCHER_DEBUG", "JAVA_TOOL_OPTIONS",
           "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS")


def clean_environment(base=None, **overrides):
    """The environment without CLEARED, in a pinned locale; an override of
    None removes a variable."""
    env = {k: v for k, v in (os.environ if base is None else base).items() if k not in CLEARED}
    env["LC_ALL"] = "C.UTF-8"
    for key, value in overrides.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = str(value)
    return env


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now: taken
    from the system, as other runs of the suites share this machine."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def unshare_works():
    """Whether this process may make a private mount namespace (unshare -m),
    for the tests that mount a small tmpfs or a /dev of their own."""
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0
    except OSError:
        return False
