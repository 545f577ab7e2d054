"""The profile reader over the case table of data/profile: a probe program
runs every case, and its lines must be those of expected.txt, the Windows
reader's answers (recorded under Wine), on either build. The Windows build
reads its INI file with the same shared reader; there the system's own
reader is asked as well, to show that the recording still holds.

    python3 -m pytest tests/both/test_profile.py     (TETHER_BUILD as ctest sets it)
    python3 tests/both/test_profile.py record        (PYTHONPATH=tests, Windows build)

The second writes the Windows reader's answers to expected.txt instead.
"""

import shutil
import sys

from support import driver
from support.build import PROFILE_CASES as CASES, PROFILE_EXPECTED as EXPECTED, PROFILE_FILES as FILES


def absent_files():
    """Files the cases name that the data lacks, but for those meant to be
    missing (named missing*)."""
    names = set()
    for line in CASES.read_text(encoding="ascii").splitlines():
        fields = line.split()
        if fields and not fields[0].startswith("#") and len(fields) > 1:
            names.add(fields[1])
    return sorted(name for name in names
                  if not name.startswith("missing") and not (FILES / name).exists())


def differences(output):
    """The probe's lines that differ from expected.txt, each with the
    expected line; empty when every case agrees."""
    expected = EXPECTED.read_text(encoding="ascii").splitlines()
    actual = output.replace("\r\n", "\n").splitlines()
    found = []
    for index in range(max(len(expected), len(actual))):
        want = expected[index] if index < len(expected) else "(no line)"
        got = actual[index] if index < len(actual) else "(no line)"
        if want != got:
            found.append(f"expected: {want}\n     got: {got}")
    return found


def run_probe(host, *switches):
    return host.run(host.program("profile_probe"), *switches, host.shown(CASES), host.shown(FILES))


def test_the_reader_gives_the_recorded_answers(host):
    result = run_probe(host)
    assert result.returncode == 0, result.stderr
    if host.name == "windows":
        assert result.stderr == ""
    problems = differences(result.stdout)
    assert not problems, f"{len(problems)} of the cases differ from {EXPECTED.name}\n" + "\n".join(problems)
    assert absent_files() == []


@driver.only("windows")
def test_the_system_reader_still_gives_the_recorded_answers(host):
    result = run_probe(host, "--system")
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    problems = differences(result.stdout)
    assert not problems, f"{len(problems)} of the cases differ from {EXPECTED.name}\n" + "\n".join(problems)


def record():
    host = driver.WineDriver("ProfileRecord").start()
    try:
        result = run_probe(host, "--system")
    finally:
        host.stop()
        shutil.rmtree(host.session.root, ignore_errors=True)
    if result.returncode != 0 or result.stderr:
        sys.exit(f"probe failed: {result}")
    EXPECTED.write_text(result.stdout, encoding="ascii")
    print(f"{len(result.stdout.splitlines())} cases written to {EXPECTED}")


if __name__ == "__main__":
    if sys.argv[1:] != ["record"]:
        sys.exit(__doc__)
    record()
