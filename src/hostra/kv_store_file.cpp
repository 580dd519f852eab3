/*
 * Reads a store file into a size- and depth-limited JSON object, and replaces it by writing a
 * temporary file, flushing it and renaming it into place. Problems found while reading come back
 * as text beside whatever object could be used, while problems in writing come back as an error. A
 * damaged file has to be kept before the replacement runs, because the rename takes its bytes away
 * from the path. The writer and the clean-up of leftovers build temporary names from the same
 * prefix and pattern, so a change to either must suit both.
 */
#include "hostra/kv_store_file.h"

#include "hostra/bounded_json_object.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
// mkostemp needs these six characters at the very end of the name and overwrites them; the
// clean-up relies on their count.
constexpr std::string_view kTemporaryPattern = "XXXXXX";

// For "a.json" this gives ".a.json.tmp-".
std::string temporary_prefix(const fs::path& path)
{
    return fmt::format(".{}{}", path.filename().string(), kTemporaryMarker);
}

Error write_failure(const fs::path& path, int error_number)
{
    return make_error(fmt::format("failed to write {}: {}", path.string(), std::strerror(error_number)));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now so that a failing close (a delayed write error) can be reported.
    int close()
    {
        int result = ::close(m_fd);
        // Cleared even when the close failed, so that the destructor cannot close the same number
        // again after another thread has been given it.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// The folder and every missing parent, created private to the user.
Result<void> create_folders(const fs::path& folder)
{
    std::error_code error;
    // A bare file name has an empty parent path, which leaves nothing to create.
    if (folder.empty() || fs::is_directory(folder, error))
        return {};
    // The root is its own parent, and the comparison ends the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        HOSTRA_TRY(create_folders(folder.parent_path()));
    // Another thread or process may create the folder between the check above and this call, so
    // EEXIST counts as success.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(fmt::format("failed to create {}: {}", folder.string(), std::strerror(errno)));
    return {};
}

bool write_all(int fd, std::string_view contents)
{
    // write() may take only part of the data, so each round drops what was taken and offers the
    // rest.
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(std::size_t(written));
    }
    return true;
}

// Makes the rename itself durable. Best effort: by now the new file is in place and
// readers see it, so a folder that cannot be flushed (some file systems refuse) must
// not turn the save into a reported failure.
void flush_folder(const fs::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

StoreFileContents read_store_file(const fs::path& path)
{
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer forever.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        // No such file, or a parent that is not a folder, means nothing was stored yet. No damage
        // is noted, unlike for a file that exists but cannot be opened.
        if (errno == ENOENT || errno == ENOTDIR)
            return {Json::object(), std::nullopt};
        return {Json::object(), fmt::format("cannot be opened ({})", std::strerror(errno))};
    }
    struct stat info {};
    // Asks about the open descriptor rather than the path, so the file checked is the one read
    // below even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return {Json::object(), fmt::format("cannot be read ({})", std::strerror(errno))};
    if (!S_ISREG(info.st_mode))
        return {Json::object(), "is not a regular file"};
    const auto too_large = [] {
        return StoreFileContents {Json::object(),
                                  fmt::format("is larger than {} MiB", k_max_store_file_bytes / (1024 * 1024))};
    };
    if (std::uintmax_t(info.st_size) > k_max_store_file_bytes)
        return too_large();

    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {Json::object(), fmt::format("cannot be read ({})", std::strerror(errno))};
        if (count == 0)
            break;
        // The file may have grown since it was measured.
        if (text.size() + std::size_t(count) > k_max_store_file_bytes)
            return too_large();
        text.append(buffer, std::size_t(count));
    }
    auto parsed = parse_bounded_json_object(text, k_max_store_nesting);
    if (!parsed)
        return {Json::object(), "is not a JSON object"};
    // The other members remain usable, so they are returned together with the damage text.
    if (parsed->left_out_a_member)
        return {std::move(parsed->object),
                fmt::format("holds a value nested deeper than {} levels, which was left out", k_max_store_nesting)};
    return {std::move(parsed->object), std::nullopt};
}

Result<std::optional<fs::path>> keep_damaged_file(const fs::path& path)
{
    constexpr int max_copies = 100;
    for (int copy = 0; copy < max_copies; ++copy) {
        fs::path kept = path;
        kept += copy == 0 ? std::string(".damaged") : fmt::format(".damaged.{}", copy);
        // A second name for the same bytes: the save then replaces only the first one.
        if (::link(path.c_str(), kept.c_str()) == 0)
            return std::optional<fs::path>(kept);
        if (errno == ENOENT)
            return std::optional<fs::path>();
        // link() refuses to overwrite, so earlier copies survive and EEXIST moves on to the next
        // name: ".damaged", then ".damaged.1", up to ".damaged.99". Another error would not go
        // away with a new name and ends the search.
        if (errno != EEXIST)
            return make_error(fmt::format("failed to keep the damaged {} beside it: {}", path.string(),
                                          std::strerror(errno)));
    }
    return make_error(fmt::format("failed to keep the damaged {} beside it: {} copies are there already",
                                  path.string(), max_copies));
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view contents)
{
    fs::path folder = path.parent_path();
    HOSTRA_TRY(create_folders(folder));

    // It sits in the target's own folder because rename() cannot cross file systems. mkostemp
    // writes the chosen name into this string, which the later rename and unlink use.
    std::string temporary = (folder / (temporary_prefix(path) + std::string(kTemporaryPattern))).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return write_failure(path, errno);

    // Takes errno as an argument, read before close() and unlink() can change it.
    auto abandon = [&](int error_number) {
        if (fd.get() >= 0)
            fd.close();
        ::unlink(temporary.c_str());
        return write_failure(path, error_number);
    };
    // The flush comes before the rename; otherwise a crash could leave the final name on a file
    // whose data never reached the disk.
    if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), contents) || ::fsync(fd.get()) != 0)
        return abandon(errno);
    // After a failed close the descriptor already reads -1, so abandon() only removes the file.
    if (fd.close() != 0)
        return abandon(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return abandon(errno);
    flush_folder(folder);
    return {};
}

void remove_stale_temporaries(const fs::path& path)
{
    std::string prefix = temporary_prefix(path);
    std::error_code error;
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // Separate from `error`, so that one file that cannot be removed does not end the loop.
        std::error_code ignored;
        // The exact length spares other stores' files: ".a.tmp-b.tmp-123456" starts with the
        // prefix for "a" but is too long to be one of its temporaries.
        if (name.size() == prefix.size() + kTemporaryPattern.size() && name.starts_with(prefix))
            fs::remove(it->path(), ignored);
    }
}

} // namespace hostra
