#include "hostra/kv_store_file.h"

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
constexpr std::string_view kTemporaryPattern = "XXXXXX";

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
    if (folder.empty() || fs::is_directory(folder, error))
        return {};
    if (folder.has_parent_path() && folder.parent_path() != folder)
        HOSTRA_TRY(create_folders(folder.parent_path()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(fmt::format("failed to create {}: {}", folder.string(), std::strerror(errno)));
    return {};
}

bool write_all(int fd, std::string_view contents)
{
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

Json read_store_file(const fs::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Json::object();
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Json::object();
        if (count == 0)
            break;
        text.append(buffer, std::size_t(count));
    }
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object())
        return Json::object();
    return value;
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view contents)
{
    fs::path folder = path.parent_path();
    HOSTRA_TRY(create_folders(folder));

    std::string temporary = (folder / (temporary_prefix(path) + std::string(kTemporaryPattern))).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return write_failure(path, errno);

    auto abandon = [&](int error_number) {
        if (fd.get() >= 0)
            fd.close();
        ::unlink(temporary.c_str());
        return write_failure(path, error_number);
    };
    if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), contents) || ::fsync(fd.get()) != 0)
        return abandon(errno);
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
        std::error_code ignored;
        if (name.size() == prefix.size() + kTemporaryPattern.size() && name.starts_with(prefix))
            fs::remove(it->path(), ignored);
    }
}

} // namespace hostra
