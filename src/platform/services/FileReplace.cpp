#include "platform/services/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrel::platform {

namespace {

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

}  // namespace

Result<void> ReplaceFile(const std::filesystem::path& file, std::string_view bytes,
                         ReplaceOptions options) {
  const Durability durability = options.durability;
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::error_code folderError;
  std::filesystem::create_directories(folder, folderError);
  if (folderError) {
    return Problem{"creating the folder " + Quoted(folder) + " failed (" + folderError.message() +
                   ")"};
  }

  std::string temporary =
      (folder / (file.filename().string() + std::string(kTemporarySuffix) + "XXXXXX")).string();
  // Close-on-exec: a child the device spawns meanwhile must not inherit the file.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return Problem{"creating a temporary file in " + Quoted(folder) + " failed (" +
                   OsReason(errno) + ")"};
  }
  const auto fail = [&](const char* step, int error) {
    ::unlink(temporary.c_str());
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
  // close reports a write the system could not complete (a full disk on some file systems).
  if (::close(fd) != 0) return fail("closing the temporary file", errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("replacing the file", errno);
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
