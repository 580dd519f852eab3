/*
 * Starts programs for the tests with posix_spawnp, either as a ChildProcess that is talked to line
 * by line or through run_command, which feeds the input, collects the output and waits for the
 * exit. Both wire pipes to the child's standard streams and close the child's ends in the parent
 * right after the spawn.
 */
#include "text_inject/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tide::testing {

namespace {

// The pointers refer into argv's strings, so argv must outlive the result and stay unchanged. The
// closing null is what exec takes as the end of the list.
std::vector<char*> c_arguments(const std::vector<std::string>& argv)
{
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

// A write may accept only part of the data, so the accepted bytes are cut off and the rest is
// tried again. An interrupted write is repeated; any other failure ends the loop with the rest
// unsent.
void write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data.remove_prefix(std::size_t(written));
    }
}

} // namespace

hostra::Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, Pipes pipes,
                                                std::optional<int> inherited_fd)
{
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes == Pipes::StdinAndStdout) {
        // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 on
        // 0 and 1 do not carry the flag and survive.
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
            return hostra::make_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The child finds the descriptor at the fixed number 3, whatever its number is here.
    if (inherited_fd)
        posix_spawn_file_actions_adddup2(&actions, *inherited_fd, 3);
    auto arguments = c_arguments(argv);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipes == Pipes::StdinAndStdout) {
        // As long as the parent held the writing end of the child's output, reading would never
        // reach its end.
        close(to_child[0]);
        close(from_child[1]);
    }
    if (failed)
        return hostra::make_error(argv[0] + ": " + std::strerror(failed));
    // With Pipes::Closed both descriptors are still -1, which the destructor skips.
    return ChildProcess(pid, to_child[1], from_child[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid)
    , m_stdin(other.m_stdin)
    , m_stdout(other.m_stdout)
    , m_buffered(std::move(other.m_buffered))
{
    // The moved-from object must neither close the descriptors nor end the process its successor
    // now owns.
    other.m_pid = -1;
    other.m_stdin = other.m_stdout = -1;
}

ChildProcess::~ChildProcess()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_stdout >= 0)
        close(m_stdout);
    // Besides a moved-from object, the check keeps out 0 and -1, with which kill would signal
    // whole groups of processes.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

void ChildProcess::write_line(std::string_view line)
{
    write_all(m_stdin, std::string(line) + "\n");
}

// One read may bring more than a line. After "ready\nsav" this returns "ready" and keeps "sav" in
// m_buffered for the next call, which looks there before it polls.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto end = m_buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return line;
        }
        // Recomputed each round, so output arriving in pieces does not extend the timeout. A
        // negative value must not reach poll, which would then wait without limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd {m_stdout, POLLIN, 0};
        if (poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t count = read(m_stdout, chunk, sizeof chunk);
        // At the end of the output none is returned without waiting out the timeout; an unfinished
        // line stays buffered.
        if (count <= 0)
            return std::nullopt;
        m_buffered.append(chunk, std::size_t(count));
    }
}

CommandResult run_command(const std::vector<std::string>& argv, std::string_view input, Output output)
{
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    // With Discard no process keeps the pipe's writing end, so the read loop below ends at once
    // even if a server stays behind.
    if (output == Output::Capture)
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto arguments = c_arguments(argv);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    CommandResult result;
    if (failed) {
        close(to_child[1]);
        close(from_child[0]);
        return result;
    }
    write_all(to_child[1], input);
    // Gives the program the end of its input; one that reads to the end would otherwise never
    // finish.
    close(to_child[1]);
    char chunk[65536];
    ssize_t count;
    // Drained before waitpid, since a program blocked on a full pipe would never exit.
    while ((count = read(from_child[0], chunk, sizeof chunk)) != 0) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        result.output.append(chunk, std::size_t(count));
    }
    close(from_child[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 3 gives 3; death by a signal gives -1, as does a program that could not be
    // started.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tide::testing
