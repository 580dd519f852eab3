#pragma once

#include "auth/token_key.h"
#include "auth/token_protector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace tide::testing {

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tide-auth-test.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Protects a token by turning it into hexadecimal after a tag, so the stored form never
// shows the token and the tests can still say what it holds. Can be told to fail.
class FakeTokenProtector final : public auth::TokenProtector {
public:
    std::string failure; // when not empty, seal() fails with it
    std::function<void()> on_call; // runs inside every seal and open
    int seal_calls = 0;
    std::vector<std::filesystem::path> operation_folders;

    void begin_operation(const std::filesystem::path& folder) override { operation_folders.push_back(folder); }

    hostra::Result<std::string> seal(std::string_view token) override
    {
        ++seal_calls;
        if (on_call)
            on_call();
        if (!failure.empty())
            return hostra::make_error(failure);
        std::string out = "fake-";
        for (unsigned char c : token)
            out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
        return out;
    }

    std::optional<std::string> open(std::string_view sealed) override
    {
        if (on_call)
            on_call();
        if (!sealed.starts_with("fake-") || sealed.size() % 2 == 0)
            return std::nullopt;
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        std::string out;
        for (std::size_t i = 5; i < sealed.size(); i += 2) {
            int high = digit(sealed[i]), low = digit(sealed[i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
        }
        return out;
    }
};

// A keyring in memory, reachable or not.
class FakeTokenKeySource final : public auth::TokenKeySource {
public:
    std::optional<auth::TokenKey> kept;
    bool reachable = true;
    int find_calls = 0;
    int store_calls = 0;

    hostra::Result<std::optional<auth::TokenKey>> find_key() override
    {
        ++find_calls;
        if (!reachable)
            return hostra::make_error("keyring unreachable");
        return kept;
    }
    hostra::Result<void> store_key(const auth::TokenKey& key) override
    {
        ++store_calls;
        if (!reachable)
            return hostra::make_error("keyring unreachable");
        kept = key;
        return {};
    }
};

} // namespace tide::testing
