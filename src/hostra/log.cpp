#include "hostra/log.h"

#include <cstdio>
#include <mutex>

namespace hostra {

namespace {

std::mutex g_log_mutex;
LogCapture::Sink g_capture;

} // namespace

void log_line(LogStream stream, std::string_view line)
{
    std::lock_guard lock(g_log_mutex);
    if (g_capture) {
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
