"""A stand-in for the user's default web browser, for the full-stack login tests.

Installed as the desktop's handler of http and https links, it is started by the desktop
(through GIO) with the address the program asked to open, exactly as a browser is. It
writes down every address it was given; on the backend's sign-in page it does what the
test asked for ("approve" or "deny" on the page's form, or nothing), follows the form to
the login link the sign-in ends at, and hands that link to the desktop, which starts the
registered handler of "quillmarch:" links: a second launch of the program.

Run by the desktop as:  python3 stand_in_browser.py STATE_DIR URL
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
from html.parser import HTMLParser
from pathlib import Path

SIGN_IN_PATH = "/auth/google"


class _SignInForm(HTMLParser):
    """The sign-in page's form: its action, hidden fields and the values of its buttons."""

    def __init__(self) -> None:
        super().__init__()
        self.action: str | None = None
        self.fields: dict[str, str] = {}
        self.buttons: dict[str, tuple[str, str]] = {}  # value -> (name, value)

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "form" and self.action is None:
            self.action = attributes.get("action") or ""
        elif tag == "input" and attributes.get("type") == "hidden":
            self.fields[attributes.get("name") or ""] = attributes.get("value") or ""
        elif tag == "button" and attributes.get("type") == "submit":
            value = attributes.get("value") or ""
            self.buttons[value] = (attributes.get("name") or "", value)


class _NoRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def _sign_in(page_url: str, choice: str) -> str:
    """Submits the sign-in form with the chosen button; returns where it redirects."""
    with urllib.request.urlopen(page_url, timeout=10) as response:
        form = _SignInForm()
        form.feed(response.read().decode())
    if form.action is None or choice not in form.buttons:
        raise RuntimeError(f"the sign-in page has no form with a {choice!r} button")
    name, value = form.buttons[choice]
    data = urllib.parse.urlencode({**form.fields, name: value}).encode()
    opener = urllib.request.build_opener(_NoRedirects)
    try:
        opener.open(urllib.parse.urljoin(page_url, form.action), data=data, timeout=10)
    except urllib.error.HTTPError as redirect:
        if redirect.code in (301, 302, 303, 307) and redirect.headers.get("Location"):
            return redirect.headers["Location"]
        raise
    raise RuntimeError("the sign-in form did not redirect")


def main(state_dir: Path, url: str) -> int:
    record = state_dir / "record.jsonl"

    def note(**entry) -> None:
        with record.open("a") as out:
            out.write(json.dumps(entry) + "\n")

    note(opened=url)
    choice = (state_dir / "choice").read_text().strip() if (state_dir / "choice").exists() else "none"
    if choice == "none" or urllib.parse.urlsplit(url).path != SIGN_IN_PATH:
        return 0
    try:
        link = _sign_in(url, choice)
    except Exception as error:  # the test reads what went wrong from the record
        note(error=f"{type(error).__name__}: {error}")
        return 1
    # As a browser does with a link of a scheme it does not handle itself.
    handed = subprocess.run(["gio", "open", link], capture_output=True, text=True, timeout=30)
    note(handed_over=urllib.parse.urlsplit(link).scheme, status=handed.returncode, stderr=handed.stderr.strip())
    return handed.returncode


class StandInBrowser:
    """Installs the stand-in as the default browser of the test's own home."""

    def __init__(self, state_dir: Path) -> None:
        self.state_dir = state_dir
        state_dir.mkdir(parents=True, exist_ok=True)
        applications = Path(os.environ["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "stand-in-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Stand-in browser\nNoDisplay=true\n"
            f'Exec="{sys.executable}" "{Path(__file__).resolve()}" "{state_dir}" %u\n'
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        for scheme in ("http", "https"):
            subprocess.run(["gio", "mime", f"x-scheme-handler/{scheme}", "stand-in-browser.desktop"],
                           check=True, capture_output=True)
        self.choose("none")

    def choose(self, choice: str) -> None:
        """What to do on the sign-in page from now on: "approve", "deny" or "none"."""
        assert choice in ("approve", "deny", "none"), choice
        (self.state_dir / "choice").write_text(choice)

    def record(self) -> list[dict]:
        path = self.state_dir / "record.jsonl"
        return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []

    def wait_for(self, key: str, timeout: float = 20) -> dict:
        """The first record entry holding key; fails with the whole record when none comes."""
        deadline = time.monotonic() + timeout
        while True:
            found = next((entry for entry in self.record() if key in entry), None)
            if found is not None:
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"the stand-in browser recorded no {key!r}: {self.record()!r}")
            time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]), sys.argv[2]))
