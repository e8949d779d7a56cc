// Writing host files whole: temporary file, flush, rename over the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "tov/base/paths.h"

namespace tov::platform {
namespace {

std::unexpected<Error> IoFailure(const std::filesystem::path& path, int error) {
  return MakeError(ErrorCode::IoError, fmt::format("cannot write {}: {}", path.string(), std::strerror(error)),
                   static_cast<std::uint32_t>(error));
}

// A symbolic link stays a link: the file it points to is the one replaced
// (renaming over the link itself would turn it into a plain file).
std::filesystem::path FollowLinks(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) || error) break;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

int WriteAll(int fd, std::span<const std::byte> bytes) {
  const std::byte* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Creates a temporary file beside `target` that no one else has (O_EXCL).
int CreateTemporary(const std::filesystem::path& target, mode_t mode, std::filesystem::path& created) {
  static std::atomic<std::uint64_t> counter{0};
  const std::filesystem::path folder = target.parent_path();
  const std::string base = "." + target.filename().string() + ".tmp";
  int error = EEXIST;
  for (int attempt = 0; attempt < 64 && error == EEXIST; ++attempt) {
    const std::filesystem::path candidate =
        folder / fmt::format("{}.{}.{}", base, static_cast<long>(::getpid()), counter.fetch_add(1));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      created = candidate;
      return fd;
    }
    error = errno;
  }
  errno = error;
  return -1;
}

// Makes the rename itself durable. Some file systems cannot sync a folder;
// the new file is already in place then, so this is best effort.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> WriteHostFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  if (path.empty()) return MakeError(ErrorCode::InvalidArgument, "cannot write a file without a path", EINVAL);
  std::filesystem::path target = FollowLinks(path);
  if (!target.has_filename()) return IoFailure(path, EISDIR);
  if (target.parent_path().empty()) target = std::filesystem::path(".") / target;
  const std::filesystem::path folder = target.parent_path();

  std::error_code folder_error;
  std::filesystem::create_directories(folder, folder_error);
  if (folder_error) return IoFailure(path, folder_error.value());

  // A replaced file keeps its permissions; a new one gets 0644 (less umask).
  mode_t mode = 0644;
  bool keep_mode = false;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    keep_mode = true;
  }

  std::filesystem::path temporary;
  const int fd = CreateTemporary(target, mode, temporary);
  if (fd < 0) return IoFailure(path, errno);

  int error = WriteAll(fd, bytes);
  if (error == 0 && keep_mode && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return IoFailure(path, error);
  }
  SyncFolder(folder);
  return {};
}

Result<void> WriteHostFile(const std::filesystem::path& path, std::string_view text) {
  return WriteHostFile(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

}  // namespace tov::platform
