#include "platform/services/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kestrel::platform {

namespace {

// Linux refuses longer chains with ELOOP; so do we.
constexpr int kMaxLinkHops = 40;
constexpr size_t kRandomPartLength = 6;  // mkostemp's "XXXXXX"

std::string OsReason(int error) {
  return std::strerror(error);
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// 0644 less the process's umask, as an ordinary new file would get.
mode_t SharedMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

// Creates the missing levels of `folder`. A private one gets exactly 0700 for every level
// made here, whatever the umask; levels that exist are left as they are.
Result<void> CreateFolders(const std::filesystem::path& folder, Access access) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path level = folder; !level.empty(); level = level.parent_path()) {
    struct stat info {};
    if (::stat(level.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) break;
      return Problem{"creating the folder " + Quoted(folder) + " failed (" + Quoted(level) + ": " +
                     OsReason(ENOTDIR) + ")"};
    }
    if (errno != ENOENT) {
      return Problem{"creating the folder " + Quoted(folder) + " failed (" + Quoted(level) + ": " +
                     OsReason(errno) + ")"};
    }
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  const mode_t mode = access == Access::Private ? 0700 : 0777;
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (::mkdir(level->c_str(), mode) != 0) {
      const int error = errno;
      struct stat info {};
      // Another process may have made it meanwhile.
      if (error == EEXIST && ::stat(level->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        continue;
      }
      return Problem{"creating the folder " + Quoted(*level) + " failed (" + OsReason(error) + ")"};
    }
    if (access == Access::Private && ::chmod(level->c_str(), 0700) != 0) {
      return Problem{"making the folder " + Quoted(*level) + " private failed (" + OsReason(errno) +
                     ")"};
    }
  }
  return {};
}

// A temporary file next to `target`, open and locked by this process. A cleaner that took
// the file between its creation and the lock has unlinked it: then another is made.
Result<int> CreateLockedTemporary(const std::filesystem::path& folder,
                                  const std::filesystem::path& target, std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    name =
        (folder / (target.filename().string() + std::string(kTemporarySuffix) + "XXXXXX")).string();
    // Close-on-exec: a child the device spawns meanwhile must not inherit the file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      return Problem{"creating a temporary file in " + Quoted(folder) + " failed (" +
                     OsReason(errno) + ")"};
    }
    struct stat info {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return Problem{"locking the temporary file failed (" + OsReason(error) + ")"};
    }
    if (info.st_nlink > 0) return fd;
    ::close(fd);
  }
  return Problem{"the temporary files in " + Quoted(folder) + " kept disappearing"};
}

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomPartLength || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace

std::string_view NotAFileKind(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

Result<std::filesystem::path> FollowLinks(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
      const int error = length < 0 ? errno : ENAMETOOLONG;
      return Problem{"the link " + Quoted(path) + " could not be read (" + OsReason(error) + ")"};
    }
    const std::filesystem::path next(std::string(target, static_cast<size_t>(length)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return Problem{"the links from " + Quoted(file) + " do not end (" + OsReason(ELOOP) + ")"};
}

int RemoveStaleTemporaries(const std::filesystem::path& file) {
  const Result<std::filesystem::path> target = FollowLinks(file);
  if (!target) return 0;
  const std::filesystem::path folder =
      target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
  const std::string prefix = target->filename().string() + std::string(kTemporarySuffix);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  const int folderFd = ::dirfd(listing);
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryName(entry->d_name, prefix)) continue;
    const int fd =
        ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // A writer holds its lock from before it writes until after its rename; a lock we get
    // means the writer is gone. The name must still be the file we locked.
    const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (stale && ::unlinkat(folderFd, entry->d_name, 0) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(listing);
  return removed;
}

Result<void> ReplaceFile(const std::filesystem::path& file, std::string_view bytes,
                         ReplaceOptions options) {
  const Durability durability = options.durability;
  const Result<std::filesystem::path> followed = FollowLinks(file);
  if (!followed) return Problem{followed.problem()};
  const std::filesystem::path& target = *followed;
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (const Result<void> made = CreateFolders(folder, options.access); !made) return made;

  // A rename would put a regular file in place of a device or a pipe; a folder refuses it.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    const std::string reason = S_ISDIR(existing.st_mode) ? " (" + OsReason(EISDIR) + ")" : "";
    return Problem{Quoted(target) + " is " + std::string(NotAFileKind(existing.st_mode)) +
                   ", not a file" + reason + "; it is not written over"};
  }

  std::string temporary;
  const Result<int> created = CreateLockedTemporary(folder, target, temporary);
  if (!created) return Problem{created.problem()};
  const int fd = *created;
  int lockFd = -1;
  const auto fail = [&](const char* step, int error) {
    ::unlink(temporary.c_str());
    if (lockFd >= 0) ::close(lockFd);
    return Problem{std::string(step) + " failed (" + OsReason(error) + ")"};
  };
  // mkostemp makes the file private, which is what Access::Private asks.
  if (options.access == Access::Shared && ::fchmod(fd, SharedMode()) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("setting the temporary file's permissions", error);
  }
  if (!WriteAll(fd, bytes)) {
    const int error = errno;
    ::close(fd);
    return fail("writing the temporary file", error);
  }
  if (durability == Durability::Synced && ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("fsync of the temporary file", error);
  }
  // The lock lives on the open file, so a second descriptor keeps it held through the
  // close below until the rename is done.
  lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lockFd < 0) {
    const int error = errno;
    ::close(fd);
    return fail("keeping the temporary file locked", error);
  }
  // close reports a write the system could not complete (a full disk on some file systems).
  if (::close(fd) != 0) return fail("closing the temporary file", errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("replacing the file", errno);
  ::close(lockFd);
  if (durability == Durability::Replaced) return {};

  // Makes the rename itself durable.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Problem{"opening the folder for fsync failed (" + OsReason(errno) + ")"};
  const int synced = ::fsync(folderFd);
  const int syncError = errno;
  ::close(folderFd);
  // Some file systems cannot sync a directory at all; retrying would not change that.
  if (synced != 0 && syncError != EINVAL) {
    return Problem{"fsync of the folder failed (" + OsReason(syncError) + ")"};
  }
  return {};
}

}  // namespace kestrel::platform
