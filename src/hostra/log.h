#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace hostra {

enum class LogStream { Out, Err };

// Lines quote outside text (links, arguments, error texts), which may be of any length;
// past this many bytes a line is cut and says how much was left out.
inline constexpr std::size_t k_max_log_line_bytes = 4096;
std::string bounded_log_line(std::string_view line);

// Writes one diagnostic line (the caller gives it without the line break) and flushes,
// so lines from several threads never interleave mid-line and a crash loses none. The
// writer's lock is always the last one taken: nothing else is locked while it is held,
// so a line may be written under any lock without a risk of deadlock.
void log_line(LogStream stream, std::string_view line);
inline void log_out(std::string_view line) { log_line(LogStream::Out, line); }
inline void log_err(std::string_view line) { log_line(LogStream::Err, line); }

// Tests read what the program would print. While a capture is alive every line goes
// to it instead of the process's streams.
class LogCapture {
public:
    using Sink = std::function<void(LogStream, std::string_view)>;
    explicit LogCapture(Sink sink);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

} // namespace hostra
