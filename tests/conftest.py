"""Fixtures of every suite: a scratch folder below the build tree (kept when
the test fails, to look at), application folders in it, programs killed at
the end, and a free port. The environment stays a function,
support.system.clean_environment, as most rows change it."""

import pathlib
import shutil
import tempfile

import pytest

from support import build, layout, system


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


@pytest.fixture
def started():
    """Registers a proc.RunningProgram to be killed at the end of the test
    if it still runs."""
    programs = []

    def register(program):
        programs.append(program)
        return program

    yield register
    for program in programs:
        program.kill()


@pytest.fixture
def app(scratch):
    """Makes Linux application folders below the scratch folder:
    app(name, program=..., runtime=..., ini=...), see support.layout."""
    def make(name="app", **kwargs):
        return layout.AppDir(scratch / name, **kwargs)
    return make


@pytest.fixture
def free_port():
    return system.free_port()
