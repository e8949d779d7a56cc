// Writing host files whole: temporary file, flush, rename over the target.
//
// The rename replaces whatever has the target's name, so what a plain write
// would refuse is refused here first: a file whose permission bits keep it
// from being written, and a chain of symbolic links that ends in no file (a
// loop). A link to a file is followed, and the file it points to is replaced.
//
// A writer that is killed mid-way leaves its temporary file behind. The next write of the
// same file removes such leftovers, but only files that are plainly ours and plainly
// abandoned: the exact name pattern of this target's temporaries, a regular file of our
// user with a single link, named after a process that no longer exists, and not locked.
// Every writer holds an exclusive lock on its temporary until it is renamed or removed, so
// a live writer's file is never taken even when its process number looks free (another
// PID namespace sharing the folder) or was reused.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tov/base/paths.h"

namespace tov::platform {
namespace {

std::unexpected<Error> IoFailure(const std::filesystem::path& path, int error) {
  return MakeError(ErrorCode::IoError, fmt::format("cannot write {}: {}", path.string(), std::strerror(error)),
                   static_cast<std::uint32_t>(error));
}

std::unexpected<Error> Refusal(const std::filesystem::path& path, std::string_view why, int error) {
  return MakeError(ErrorCode::IoError, fmt::format("cannot write {}: {}", path.string(), why),
                   static_cast<std::uint32_t>(error));
}

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinkHops = 40;

// A symbolic link stays a link: the file it points to is the one replaced
// (renaming over the link itself would turn it into a plain file). A link that
// leads nowhere yet is followed too: the file is made where it points. A chain
// that never ends in something other than a link (a loop, or more links than
// the kernel follows) has no file to replace: ELOOP, and nothing is written.
Result<std::filesystem::path> FollowLinks(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  std::vector<std::pair<dev_t, ino_t>> seen;  // the links passed, by identity: names can differ
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat link {};
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
    const std::pair<dev_t, ino_t> identity{link.st_dev, link.st_ino};
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) {
      return Refusal(path, "its symbolic links form a loop", ELOOP);
    }
    seen.push_back(identity);
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) return at;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return Refusal(path, fmt::format("it leads through more than {} symbolic links", kMaxLinkHops), ELOOP);
}

// A file that its permission bits keep from being written is the user's to keep:
// the rename would replace it all the same (only the folder's bits count for
// that), so the check is made here. A file with no write bit at all is refused
// to every user, root included, for whom the access check ignores the bits.
Result<void> CheckWritable(const std::filesystem::path& path, const std::filesystem::path& target,
                           const struct stat& old) {
  if ((old.st_mode & 0222) == 0) return Refusal(path, "the file is read-only", EACCES);
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) return Refusal(path, "the file is read-only for this user", error);
    if (error == EROFS) return IoFailure(path, error);
  }
  return {};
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

std::string TemporaryPrefix(const std::filesystem::path& target) { return "." + target.filename().string() + ".tmp."; }

// The writer's process number when `name` is one of this target's temporaries
// ("PREFIX<pid>.<counter>", both decimal), else 0.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return 0;
  long pid = 0;
  const auto [pid_end, pid_error] = std::from_chars(name.data(), name.data() + dot, pid);
  if (pid_error != std::errc() || pid_end != name.data() + dot || pid <= 0 || pid > INT_MAX) return 0;
  std::uint64_t counter = 0;
  const auto [count_end, count_error] = std::from_chars(name.data() + dot + 1, name.data() + name.size(), counter);
  if (count_error != std::errc() || count_end != name.data() + name.size()) return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes `name` in `folder_fd` when it is an abandoned temporary (see the top of the file).
void RemoveIfAbandoned(int folder_fd, const char* name) {
  struct stat seen {};
  if (::fstatat(folder_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || seen.st_nlink != 1) return;
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  // The lock is held until the name is gone, so no writer can take the file up meanwhile;
  // the name is looked at once more so that only the very file checked is removed.
  if (::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again {};
    if (::fstatat(folder_fd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == seen.st_dev &&
        again.st_ino == seen.st_ino) {
      ::unlinkat(folder_fd, name, 0);
    }
  }
  ::close(fd);
}

// Removes the abandoned temporaries of earlier writers of `target`. Best effort: whatever
// cannot be checked stays.
void RemoveAbandonedTemporaries(const std::filesystem::path& target) {
  const std::string prefix = TemporaryPrefix(target);
  DIR* folder = ::opendir(target.parent_path().c_str());
  if (folder == nullptr) return;
  const int folder_fd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const pid_t owner = TemporaryOwner(entry->d_name, prefix);
    if (owner != 0 && ProcessGone(owner)) RemoveIfAbandoned(folder_fd, entry->d_name);
  }
  ::closedir(folder);
}

// Creates a temporary file beside `target` that no one else has (O_EXCL), and locks it
// for as long as it is open, which marks it as in use for other writers' clean-up.
int CreateTemporary(const std::filesystem::path& target, mode_t mode, std::filesystem::path& created) {
  static std::atomic<std::uint64_t> counter{0};
  const std::filesystem::path folder = target.parent_path();
  const std::string base = TemporaryPrefix(target);
  int error = EEXIST;
  for (int attempt = 0; attempt < 64 && error == EEXIST; ++attempt) {
    const std::filesystem::path candidate =
        folder / fmt::format("{}{}.{}", base, static_cast<long>(::getpid()), counter.fetch_add(1));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Between the open and the lock, a cleaner that misjudged the file as abandoned may
    // have removed it: then the name is gone (no links left) and another is tried.
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      ::close(fd);
      error = EEXIST;
      continue;
    }
    created = candidate;
    return fd;
  }
  errno = error;
  return -1;
}

// Makes the rename itself durable: 0, or the error number of a folder sync that failed.
// Some file systems cannot sync a folder at all (EINVAL); that is no failure of the write.
int SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL || error == EROFS ? 0 : error;
}

}  // namespace

Result<void> WriteHostFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  if (path.empty()) return MakeError(ErrorCode::InvalidArgument, "cannot write a file without a path", EINVAL);
  Result<std::filesystem::path> followed = FollowLinks(path);
  if (!followed) return std::unexpected(std::move(followed.error()));
  std::filesystem::path target = std::move(*followed);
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
    if (Result<void> writable = CheckWritable(path, target, old); !writable) return writable;
    mode = old.st_mode & 07777;
    keep_mode = true;
  }

  RemoveAbandonedTemporaries(target);
  std::filesystem::path temporary;
  const int fd = CreateTemporary(target, mode, temporary);
  if (fd < 0) return IoFailure(path, errno);

  int error = WriteAll(fd, bytes);
  if (error == 0 && keep_mode && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The file stays open (and locked) until its name is settled, so no other writer's
  // clean-up can take it; after the fsync, closing cannot lose data any more.
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  ::close(fd);
  if (error != 0) return IoFailure(path, error);
  // The new content is in place but may not survive a power loss: the caller hears of it.
  if (const int sync_error = SyncFolder(folder); sync_error != 0) return IoFailure(path, sync_error);
  return {};
}

Result<void> WriteHostFile(const std::filesystem::path& path, std::string_view text) {
  return WriteHostFile(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

}  // namespace tov::platform
