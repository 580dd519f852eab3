#pragma once

#include "hostra/log.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace hostra {

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
// Linux keeps at most 15 bytes of a thread name; the kernel shows the name cut there.
inline constexpr const char* context_thread_name = "generated hostra context creation";

[[noreturn]] inline void fatal_exit(const std::string& message)
{
    log_err(message);
    std::exit(101);
}

// Builds the application's context on a thread of its own with an 8 MiB stack and
// waits for it. A build that throws ends the process with exit code 101.
template <typename Build>
auto build_context_on_large_stack(Build build) -> decltype(build())
{
    using Context = decltype(build());
    struct Job {
        Build build;
        std::optional<Context> context;
        bool panicked = false;
    } job {std::move(build), std::nullopt, false};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), std::string(context_thread_name).substr(0, 15).c_str());
            try {
                job->context.emplace(job->build());
            } catch (...) {
                job->panicked = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal_exit(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_join(thread, nullptr);
    if (job.panicked || !job.context)
        fatal_exit("the generated Hostra `Context` panicked during creation");
    return std::move(*job.context);
}

} // namespace hostra
