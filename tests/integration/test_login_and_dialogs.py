"""The real program with its product page, driven only from outside: the login dialog at a
start without a login, a whole browser login through the tray, a program started by the
browser with the login link, a login link that reports an error, and the about dialog.

The program reaches the stand-in backend at the build's address; the stand-in browser
follows the backend's sign-in and hands the resulting link to the desktop, which starts the
program registered for "quillmarch:" links. The window is read with xwininfo, the tray over
D-Bus, and what the backend received from its record. A hidden window's size is not read:
the X server may keep the last shown size until the window is mapped again."""

import subprocess

import pytest

from product import BACKEND_URL, LOGGED_OUT_MENU
from harness import wait_until
from x_window import (capture, click_at, count_pixels, main_window_id, screen_size, settled_picture, wait_hidden,
                      wait_shown, window_state)

LOGIN_DIALOG = (420, 650)
ABOUT_DIALOG = (400, 350)

TEST_USER = "test.user@example.com"
LOGGED_IN_AS = f"Logged in as: {TEST_USER}"
# The stand-in's styles without the one it marks hidden.
# The colour of the dialog's error line; nothing else in the login dialog has it.
ERROR_RED = (0xF8, 0x71, 0x71)
NOTE_AMBER = (0xF5, 0x9E, 0x0B)
STYLE_MENU = ("Select Style", ["\u2713 No Style (Raw Text)", "-", "  Professional", "  Friendly", "  Bullet points"])


def logged_in(menu: list) -> bool:
    """The user's menu with the styles, which the page sends after the user."""
    return LOGGED_IN_AS in menu and STYLE_MENU in menu


def bearer_requests(product) -> list[dict]:
    return [r for r in product.requests() if r["bearer"]["state"] != "none"]


def test_a_start_without_a_stored_login_shows_the_login_dialog_centred(product):
    product.launch()
    window = main_window_id()

    state = wait_shown(window, LOGIN_DIALOG)

    assert state.centred_on(screen_size()), state
    assert product.wait_menu("the logged-out menu", lambda menu: menu == LOGGED_OUT_MENU)
    # No file, nothing unreadable: the dialog has no note saying the stored login was lost.
    assert count_pixels(settled_picture(window), NOTE_AMBER) == 0


def test_a_login_from_the_tray_completes_through_the_browser(product):
    product.browser.choose("approve")
    product.launch()
    window = main_window_id()
    wait_shown(window, LOGIN_DIALOG)

    product.tray().click("Login to Quillmarch")

    assert product.browser.wait_for("opened")["opened"] == f"{BACKEND_URL}/auth/google?state=desktop"
    handed = product.browser.wait_for("handed_over")
    assert (handed["handed_over"], handed["status"]) == ("quillmarch", 0), handed
    menu = product.wait_menu("the logged-in menu with the visible styles", logged_in)
    assert menu[0] == "Start Dictation"
    wait_hidden(window)
    # The page used the tokens the sign-in issued.
    assert [r["bearer"]["state"] for r in product.requests("/auth/me") if r["method"] == "GET"] == ["valid"]


def test_a_program_started_with_the_login_link_ends_logged_in(product):
    product.launch(product.login_link())

    product.wait_menu("the logged-in menu with the visible styles", logged_in)
    wait_hidden(main_window_id())
    assert {r["bearer"]["state"] for r in product.requests("/auth/me") if r["method"] == "GET"} == {"valid"}


def test_a_login_link_with_an_error_is_shown_in_the_dialog_and_stores_nothing(product):
    product.browser.choose("deny")
    program = product.launch()
    window = main_window_id()
    state = wait_shown(window, LOGIN_DIALOG)
    assert count_pixels(capture(state), ERROR_RED) == 0

    # "Sign in with Google" in the dialog: the second stop in the keyboard order, after the
    # close button.
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Tab", "Tab", "Return"], check=True)

    assert product.browser.wait_for("opened")["opened"] == f"{BACKEND_URL}/auth/google?state=desktop"
    assert product.browser.wait_for("handed_over")["status"] == 0
    program.wait_line("[App] OAuth error: access_denied The test user cancelled the sign-in.")
    assert window_state(window) == state
    # The dialog shows the description in its error line.
    # The error line is short text in a 12 px font: a few dozen pixels of its colour.
    assert wait_until(lambda: count_pixels(capture(state), ERROR_RED) > 10, timeout=10), count_pixels(capture(state), ERROR_RED)
    assert labels_now(product) == LOGGED_OUT_MENU
    assert bearer_requests(product) == []


def labels_now(product) -> list:
    return product.wait_menu("any menu", lambda menu: True)


def test_the_about_dialog_opens_from_the_tray_and_a_backdrop_click_hides_the_window(product):
    program = product.launch()
    window = main_window_id()
    wait_shown(window, LOGIN_DIALOG)

    product.tray().click("About Quillmarch Tide")
    state = wait_shown(window, ABOUT_DIALOG)
    assert state.centred_on(screen_size()), state
    # The tray shows the window at once; the page opens the dialog when the tray's event
    # reaches it, and a click before it is drawn would land on the login dialog.
    program.wait_line("[App] Show about dialog event received")
    settled_picture(window)

    # The backdrop shows around the panel: a click just inside the window's corner.
    click_at(state.x + 5, state.y + 5)
    wait_hidden(window)
