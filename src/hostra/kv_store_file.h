#pragma once

#include "hostra/json.h"
#include "hostra/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hostra {

// The file side of the key-value store, POSIX only.

// A store file is read whole into memory and every value in it is copied and written
// by recursion, so both its size and the nesting of its values are bounded.
inline constexpr std::size_t k_max_store_file_bytes = 4 * 1024 * 1024;
inline constexpr std::size_t k_max_store_nesting = 32; // containers, the file's object included

struct StoreFileContents {
    // The usable part of the file: an object, empty when nothing could be used.
    Json object;
    // What was wrong with a file that exists, as the rest of a sentence that starts with
    // the file's path ("is not a JSON object"); nothing for a sound or missing file.
    std::optional<std::string> damage;
};

// Reads the file without ever waiting: only a regular file is opened for reading, one
// larger than k_max_store_file_bytes, not JSON or not an object counts as empty, and a
// top-level value nested deeper than k_max_store_nesting is left out. Error texts never
// quote the file's content, which may hold secrets.
StoreFileContents read_store_file(const std::filesystem::path& path);

// Keeps a damaged file's bytes beside it, as "<name>.damaged" (or ".damaged.1", … when
// that is taken), before a save replaces it. Nothing when the file is gone.
Result<std::optional<std::filesystem::path>> keep_damaged_file(const std::filesystem::path& path);

// Replaces the file with `contents` so that every reader, and the disk after a crash,
// sees either the old file or the new one: a temporary file in the same folder, written
// and flushed, then renamed over the old one. Missing folders are created with 0700;
// the file gets 0600.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Removes temporary files a killed process left behind while saving `path`.
void remove_stale_temporaries(const std::filesystem::path& path);

} // namespace hostra
