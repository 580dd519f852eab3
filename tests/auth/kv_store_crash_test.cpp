#include "auth_test_support.h"
#include "hostra/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using hostra::Json;
using tide::testing::read_text;
using tide::testing::TempFolder;
using tide::testing::write_text;

// Starts the save loop and returns once it has finished its first save, so that the kill
// lands while later saves run.
pid_t start_save_loop(const fs::path& file)
{
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = TIDE_SAVE_LOOP_PROGRAM;
    std::string argument = file.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[16] = {};
    EXPECT_GT(::read(out[0], line, sizeof line - 1), 0) << "the save loop did not start";
    ::close(out[0]);
    return pid;
}

// The file must hold one whole save: the first content, or the first content plus one
// round of the loop with that round's payload.
void expect_whole_save(const fs::path& file, int attempt)
{
    std::string text = read_text(file);
    Json content = Json::parse(text, nullptr, false);
    ASSERT_TRUE(content.is_object()) << "attempt " << attempt << ": torn file of " << text.size() << " bytes";
    EXPECT_EQ(content["initial"], Json(true)) << "attempt " << attempt;
    if (content.size() == 1)
        return;
    ASSERT_EQ(content.size(), 3u) << "attempt " << attempt;
    ASSERT_TRUE(content["round"].is_number_integer()) << "attempt " << attempt;
    long round = content["round"].get<long>();
    // Compared as a flag: a failure should not print half a megabyte.
    bool payload_of_round = content["payload"] == Json(std::string(512 * 1024, char('a' + round % 26)));
    EXPECT_TRUE(payload_of_round) << "attempt " << attempt << ": payload not of round " << round;
}

TEST(KvStoreCrashSafety, AProcessKilledWhileSavingLeavesTheOldOrTheNewFile)
{
    TempFolder temp;
    fs::path file = temp.path() / "com.quillmarch.tide" / "auth.json";
    write_text(file, R"({"initial":true})");

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int attempt = 0; attempt < 40; ++attempt) {
        pid_t pid = start_save_loop(file);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended by itself, status " << status;
        expect_whole_save(file, attempt);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
