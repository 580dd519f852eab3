import os

import pytest

from harness import HARNESS, HarnessController, Program


def pytest_collection_modifyitems(config, items):
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip = pytest.mark.skip(reason="needs the desktop session of scripts/with-test-session.sh")
        for item in items:
            item.add_marker(skip)


@pytest.fixture
def fresh_home(tmp_path, monkeypatch):
    """A data and config folder of the test's own, so runs never share state."""
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        folder = tmp_path / name.lower()
        folder.mkdir()
        monkeypatch.setenv(name, str(folder))
    return tmp_path


@pytest.fixture
def controller():
    c = HarnessController()
    yield c
    c.close()


@pytest.fixture
def harness(controller, fresh_home):
    """The harness build, started and with its page loaded."""
    program = Program(HARNESS)
    controller.wait_for_page()
    yield program
    program.stop()


@pytest.fixture
def backend():
    from backend import StandInBackend

    server = StandInBackend()
    yield server
    server.stop()


@pytest.fixture
def product(fresh_home):
    """The real program's surroundings: the stand-in backend at the build's address, a
    stand-in browser, the link handler and the tray watcher. Launch the program from it."""
    from product import ProductSession

    session = ProductSession(fresh_home)
    yield session
    session.close()


@pytest.fixture
def relayed_product(fresh_home):
    """As product, with a relay that the test can cut between the program and the stand-in."""
    from product import ProductSession

    session = ProductSession(fresh_home, relayed=True)
    yield session
    session.close()


@pytest.fixture
def desk(product):
    """A desk to dictate at (dictation_desk.py), with a window manager."""
    from dictation_desk import Desk, window_manager

    with window_manager():
        yield Desk(product)


@pytest.fixture
def relayed_desk(relayed_product):
    """A desk to dictate at (dictation_desk.py) behind the relay, with a window manager."""
    from dictation_desk import Desk, window_manager

    with window_manager():
        yield Desk(relayed_product)


@pytest.fixture
def target():
    """A text entry of another process to dictate into."""
    from target_window import TargetWindow

    window = TargetWindow("entry", "Dictation target")
    yield window
    window.close()
