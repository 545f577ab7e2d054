"""The Windows reader under Wine over the profile case table: its answers
must be those recorded in expected.txt, which the native reader must give
too.

    test_profile_windows.py record

writes the Windows reader's answers to expected.txt instead (PYTHONPATH as
ctest sets it: tests/common and tests/wine).
"""

import shutil
import sys

import profile_cases
import wine

PROBE = wine.BUILD / "tests" / "profile" / "profile_probe.exe"


def run_probe(session):
    return session.run(PROBE, session.windows_path(profile_cases.CASES),
                       session.windows_path(profile_cases.DATA))


class ProfileTest(wine.SuiteTestCase):

    def test_windows_reader_gives_the_recorded_answers(self):
        result = run_probe(self.session)
        problems = profile_cases.differences(result.stdout)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertFalse(problems, "\n" + "\n".join(problems))
        self.assertEqual(profile_cases.absent_files(), [])


def record():
    session = wine.Session("ProfileRecord").start()
    try:
        result = run_probe(session)
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)
    if result.returncode != 0 or result.stderr:
        sys.exit(f"probe failed: {result}")
    profile_cases.EXPECTED.write_text(result.stdout, encoding="ascii")
    print(f"{len(result.stdout.splitlines())} cases written to {profile_cases.EXPECTED}")


if __name__ == "__main__":
    if sys.argv[1:] == ["record"]:
        record()
    else:
        wine.main()
