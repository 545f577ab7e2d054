"""Fixtures of every suite: a scratch folder below the build tree (kept when
the test fails, to look at), a clean environment and free ports."""

import pathlib
import shutil
import tempfile

import pytest

from support import build, system


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        item.tether_failed = True


@pytest.fixture
def scratch(request):
    root = build.BUILD / "tests" / "scratch"
    root.mkdir(parents=True, exist_ok=True)
    path = pathlib.Path(tempfile.mkdtemp(prefix=request.node.name[:40].replace("/", "-") + "-", dir=root))
    yield path
    if not getattr(request.node, "tether_failed", False):
        shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(autouse=True)
def _scratch_for_test_cases(request):
    """Gives a support.layout.TestCase its scratch folder."""
    if request.instance is not None and hasattr(type(request.instance), "scratch"):
        request.instance.scratch = request.getfixturevalue("scratch")


@pytest.fixture
def clean_env():
    return system.clean_environment()


@pytest.fixture
def free_port():
    return system.free_port()
