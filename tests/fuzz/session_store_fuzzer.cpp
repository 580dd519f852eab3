// Feeds arbitrary bytes to the session store as the content of "auth.json", then goes
// through a run of the program: load, save the user and the tokens, and load again in
// a next run. What must hold for any file: no crash, hang or undefined behaviour, a
// load that never fails, saves that succeed, and a next run that finds what was saved.
#include "auth/session_store.h"
#include "hostra/log.h"
#include "support/fake_app.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tide::auth::AuthState;
using tide::auth::SessionStore;
using tide::auth::User;

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\ndetail: %s\n", what, detail.c_str());
    std::abort();
}

// Reversible and never the token itself: enough to follow tokens through the file.
class ReversingProtector final : public tide::auth::TokenProtector {
public:
    void begin_operation(const fs::path&) override { }
    hostra::Result<std::string> seal(std::string_view token) override
    {
        return "r:" + std::string(token.rbegin(), token.rend());
    }
    std::optional<std::string> open(std::string_view sealed) override
    {
        if (!sealed.starts_with("r:"))
            return std::nullopt;
        sealed.remove_prefix(2);
        return std::string(sealed.rbegin(), sealed.rend());
    }
};

const fs::path& data_dir()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tide-fuzz-store.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("mkdtemp", pattern);
        return fs::path(pattern) / "com.quillmarch.tide";
    }();
    return folder;
}

hostra::Result<AuthState> load(tide::testing::FakeApp& app, ReversingProtector& protector)
{
    hostra::KvStoreRegistry registry;
    SessionStore store(registry, protector);
    return store.load_auth_state(app);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hostra::LogCapture quiet([](hostra::LogStream, std::string_view) { });
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "auth.json", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                     std::streamsize(size));

    tide::testing::FakeApp app {data_dir()};
    ReversingProtector protector;
    hostra::KvStoreRegistry registry;
    SessionStore store(registry, protector);
    auto loaded = store.load_auth_state(app);
    if (!loaded)
        fail("the load failed", loaded.error());
    if (auto user = store.save_user(app, User {.id = "u1", .email = "e@x"}); !user)
        fail("saving the user failed", user.error());
    if (auto tokens = store.save_tokens(app, "access", "refresh"); !tokens)
        fail("saving the tokens failed", tokens.error());

    auto next = load(app, protector);
    if (!next)
        fail("the next load failed", next.error());
    if (next->access_token != "access" || next->refresh_token != "refresh")
        fail("the next run lost the tokens", next->access_token.value_or("<none>"));
    if (next->user != User {.id = "u1", .email = "e@x"})
        fail("the next run lost the user", next->user ? next->user->email : "<none>");
    return 0;
}
