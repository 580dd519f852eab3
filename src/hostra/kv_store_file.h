#pragma once

#include "hostra/json.h"
#include "hostra/result.h"

#include <filesystem>
#include <string_view>

namespace hostra {

// The file side of the key-value store, POSIX only.

// The JSON object in the file; an empty object when the file is missing, unreadable,
// not JSON or not an object.
Json read_store_file(const std::filesystem::path& path);

// Replaces the file with `contents` so that every reader, and the disk after a crash,
// sees either the old file or the new one: a temporary file in the same folder, written
// and flushed, then renamed over the old one. Missing folders are created with 0700;
// the file gets 0600.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Removes temporary files a killed process left behind while saving `path`.
void remove_stale_temporaries(const std::filesystem::path& path);

} // namespace hostra
