"""Replies the page cannot use as they are, in the real program: the stand-in backend's fault
controls answer with a reply of the wrong shape, and the user's words still land in the
application they were typing in."""

from __future__ import annotations

import pytest

from dictation_desk import SPOKEN, open_settings, store_settings
from harness import wait_until
from keyboard import press as press_in
from target_window import TargetWindow
from x_window import wait_hidden

PROJECTS_MODE = {"ragEmbeddingProvider": "openai", "isGeminiFileSearch": False, "hasGeminiStore": False,
                 "ragStatus": "ready"}


def answered(product, path: str) -> bool:
    return any(r["path"] == path and r["method"] == "GET" and "status" in r for r in product.requests())


def test_a_malformed_project_list_leaves_the_dialog_and_the_dictation_working(desk, product):
    store_settings({"useRag": True})
    program = desk.log_in()
    product.backend.control("PUT", "fixtures", {"ragConfig": PROJECTS_MODE})
    product.backend.control("POST", "faults", {"method": "GET", "path": "/projects", "status": 200, "body": [
        {"id": "project-bad", "name": {"first": "an object"}}, {"id": 7, "name": "a number id"}, None]})

    open_settings(product, desk.window)
    assert wait_until(lambda: answered(product, "/projects"), 15), "the dialog did not ask for the projects"
    press_in(desk.window, "Escape")
    wait_hidden(desk.window)

    target = TargetWindow("entry", "Dictation target")
    try:
        desk.dictate_into(target)
        assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
    finally:
        target.close()
    assert not any("A view failed" in line for line in program.out_lines()), program.out_lines()


@pytest.mark.parametrize("transcript, inserted", [
    pytest.param(SPOKEN, SPOKEN, id="a blank rewrite inserts the transcript"),
    pytest.param("send it \ud83d now", "send it \ufffd now", id="a lone surrogate becomes a replacement character"),
])
def test_the_spoken_text_lands_whatever_the_backend_sends(desk, product, transcript, inserted):
    desk.log_in()
    product.tray().click("  Professional")
    product.wait_menu("Professional ticked", lambda menu: any(
        isinstance(item, tuple) and "\u2713 Professional" in item[1] for item in menu))
    # The rewrite answers with blanks only; the transcript is what the page asked to rewrite.
    product.backend.control("POST", "faults", {"method": "POST", "path": "/ai/transform", "status": 200,
                                               "body": {"text": "   ", "provider": "stand-in"}})
    product.backend.control("PUT", "script", {"steps": [
        {"afterAudioMs": 800, "event": "flux:transcript",
         "payload": {"transcript": transcript, "isFinal": True, "turnEvent": "EndOfTurn"}}]})

    target = TargetWindow("entry", "Dictation target")
    try:
        desk.dictate_into(target)
        assert wait_until(lambda: target.text() == inserted), f"the target holds {target.text()!r}"
    finally:
        target.close()
    rewrites = [r["body"]["transcript"] for r in product.requests("/ai/transform") if r["method"] == "POST"]
    assert len(rewrites) == 1, rewrites
