"""The profile case table: runs a probe over cases.txt and compares its
lines with expected.txt, the Windows reader's answers.

    profile_cases.py <native probe>

runs the native probe and fails, printing each differing case, unless its
answers are those of expected.txt.
"""

import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
CASES = HERE / "cases.txt"
DATA = HERE / "data"
EXPECTED = HERE / "expected.txt"


def absent_files():
    """Files the cases name that data/ lacks, but for those meant to be
    missing (named missing*)."""
    names = set()
    for line in CASES.read_text(encoding="ascii").splitlines():
        fields = line.split()
        if fields and not fields[0].startswith("#") and len(fields) > 1:
            names.add(fields[1])
    return sorted(name for name in names
                  if not name.startswith("missing") and not (DATA / name).exists())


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


def report(output, errors, returncode):
    """Prints what is wrong with a probe run; true when nothing is."""
    problems = differences(output)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} of the cases differ from {EXPECTED.name}")
    absent = absent_files()
    if absent:
        print("files named in cases.txt but not in data/: " + " ".join(absent))
    if errors.strip():
        print(errors.rstrip())
    if returncode != 0:
        print(f"probe exit code {returncode}")
    return not problems and not absent and returncode == 0


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: profile_cases.py <probe>")
    completed = subprocess.run([sys.argv[1], str(CASES), str(DATA)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    ok = report(completed.stdout.decode("latin-1"), completed.stderr.decode("latin-1"),
                completed.returncode)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
