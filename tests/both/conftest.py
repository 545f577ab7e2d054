import pytest

from support import driver


@pytest.fixture(scope="module")
def host(request):
    """The build under test; one Wine session for the whole suite."""
    running = driver.driver(request.module.__name__.rsplit(".", 1)[-1]).start()
    yield running
    running.stop()

