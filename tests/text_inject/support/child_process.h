#pragma once

#include "hostra/result.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tide::testing {

// A program the test starts and talks to over its standard input and output. Ended
// (terminated, then reaped) when destroyed.
class ChildProcess {
public:
    // Closed: no standard input or output, and standard error silenced too.
    enum class Pipes { Closed, StdinAndStdout };
    static hostra::Result<ChildProcess> spawn(const std::vector<std::string>& argv, Pipes pipes,
                                             std::optional<int> inherited_fd = std::nullopt);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    void write_line(std::string_view line);
    // The next line without its line break, or none when nothing came in time.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

private:
    ChildProcess(pid_t pid, int stdin_fd, int stdout_fd) : m_pid(pid), m_stdin(stdin_fd), m_stdout(stdout_fd) { }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffered;
};

struct CommandResult {
    int exit_code = -1;
    std::string output;
};

// Runs a program to its end with the input on its standard input. With Capture the
// standard output is returned; without, it goes nowhere (for programs that leave a
// server process behind, such as xclip taking the clipboard).
enum class Output { Capture, Discard };
CommandResult run_command(const std::vector<std::string>& argv, std::string_view input = {},
                          Output output = Output::Capture);

} // namespace tide::testing
