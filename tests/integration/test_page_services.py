"""The page's services in the real program: its console on standard output."""


def out_line_index(program, text: str, timeout: float = 10) -> int:
    """Waits for a standard-output line equal to text; its index among those lines."""
    program.wait_line(text, timeout)
    lines = program.out_lines()
    assert text in lines, f"{text!r} came on standard error, not standard output"
    return lines.index(text)


def test_page_console_lines_reach_standard_output_one_line_each(controller, harness):
    # A silent level first: when the error line after it has arrived, it would have too.
    assert controller.step("log", level="info", message="[AuthService] a silent diagnostic").ok
    assert controller.step("log", level="error", message="[AuthService] Token refresh error:",
                           errorMessage="Load failed").ok
    assert controller.step("log", level="error", message="[AuthService] Token refresh failed:",
                           values=[401, {"error": "Unauthorized"}]).ok
    assert controller.step("console", level="log", values=["[App] two\nlines"]).ok

    first = out_line_index(harness, "[AuthService] Token refresh error: TypeError: Load failed")
    second = out_line_index(harness, '[AuthService] Token refresh failed: 401 {"error":"Unauthorized"}')
    third = out_line_index(harness, r"[App] two\nlines")
    assert first < second < third
    assert not any("a silent diagnostic" in line for _, line, _ in harness.lines)
