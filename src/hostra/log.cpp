/*
 * Cuts a line to the size limit, then hands it either to the installed capture or to a standard
 * stream. One mutex covers both the choice and the output, so a capture cannot be swapped in the
 * middle of a line.
 */
#include "hostra/log.h"

#include <cstdio>
#include <string>
#include <mutex>

namespace hostra {

namespace {

std::mutex g_log_mutex;
LogCapture::Sink g_capture;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string bounded_log_line(std::string_view line)
{
    if (line.size() <= k_max_log_line_bytes)
        return std::string(line);
    // Cut before a character, never inside one.
    std::size_t kept = k_max_log_line_bytes;
    // line[kept] is the first byte cut. If a three-byte character starts at 4095, byte 4096 is a
    // continuation, so kept drops to 4095.
    while (kept > 0 && is_utf8_continuation(line[kept]))
        --kept;
    return std::string(line.substr(0, kept)) + "… [" + std::to_string(line.size() - kept) + " more bytes cut]";
}

void log_line(LogStream stream, std::string_view full_line)
{
    const std::string line = bounded_log_line(full_line);
    std::lock_guard lock(g_log_mutex);
    if (g_capture) {
        // Runs with the lock held, so a sink must not log.
        g_capture(stream, line);
        return;
    }
    FILE* file = stream == LogStream::Out ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

LogCapture::LogCapture(Sink sink)
{
    std::lock_guard lock(g_log_mutex);
    g_capture = std::move(sink);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(g_log_mutex);
    g_capture = nullptr;
}

} // namespace hostra
