"""The build tree under test, the source tree and the JDK the build chose.

ctest passes TETHER_BUILD (and TETHER_JDK); run by hand, the JDK is read
from the build's CMakeCache.txt so that no JDK path is written twice.
"""

import os
import pathlib

SOURCE = pathlib.Path(os.environ.get("TETHER_SOURCE", pathlib.Path(__file__).resolve().parents[2])).resolve()
BUILD = pathlib.Path(os.environ.get("TETHER_BUILD", SOURCE / "build" / "linux")).resolve()
DATA = SOURCE / "tests" / "data"
PROFILE_CASES = DATA / "profile" / "cases.txt"
PROFILE_EXPECTED = DATA / "profile" / "expected.txt"
PROFILE_FILES = DATA / "profile" / "ini"
# The C++ test programs of tests/programs, as that folder's CMake builds them.
PROGRAMS = BUILD / "tests" / "programs"


def cache_value(build, name):
    """A variable of a build tree's CMakeCache.txt, or None."""
    cache = pathlib.Path(build) / "CMakeCache.txt"
    if not cache.exists():
        return None
    for line in cache.read_text(errors="replace").splitlines():
        key, _, value = line.partition("=")
        if key.split(":", 1)[0] == name:
            return value
    return None


def jdk(build=BUILD):
    """The JDK the build chose, or None for a build tree not configured."""
    found = os.environ.get("TETHER_JDK") or cache_value(build, "TETHER_JDK")
    return pathlib.Path(found) if found else None


JDK = jdk()
PROBES = pathlib.Path(os.environ.get("TETHER_PROBES", BUILD / "tests" / "linux" / "probes"))
PROBE_CLASSES = PROBES / "classes"
ECHO_CLASSES = pathlib.Path(os.environ.get("TETHER_ECHO_CLASSES", BUILD / "examples" / "echo" / "classes"))
