#include "platform/services/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrel::platform {
namespace {

FileText Failed(FileProblem problem, std::string reason) {
  return FileText{.text = {}, .problem = problem, .reason = std::move(reason)};
}

FileText FromErrno(int error) {
  if (error == ENOENT || error == ENOTDIR) return Failed(FileProblem::Missing, "no such file");
  return Failed(FileProblem::Unreadable,
                std::string("cannot be read (") + std::strerror(error) + ")");
}

// Refuses what is not a regular file, from its status.
std::optional<FileText> RefuseKind(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return Failed(FileProblem::Folder, "is a folder");
  if (!S_ISREG(status.st_mode)) {
    return Failed(FileProblem::NotRegular, "is not a regular file (a FIFO, a device or a socket)");
  }
  return std::nullopt;
}

FileText TooLarge(size_t maxBytes, std::string_view size) {
  return Failed(FileProblem::TooLarge,
                "is larger than " + SizeText(maxBytes) + " (" + std::string(size) + ")");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileText ReadWholeFile(const std::filesystem::path& file, size_t maxBytes) {
  // A status first, so that a FIFO or a device is never even opened; then the status of
  // what was opened, in case the path was swapped in between.
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return FromErrno(errno);
  if (auto refused = RefuseKind(status)) return std::move(*refused);

  // O_NONBLOCK: opening a FIFO that was put in place after the status never waits.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return FromErrno(errno);
  if (::fstat(fd.get(), &status) != 0) return FromErrno(errno);
  if (auto refused = RefuseKind(status)) return std::move(*refused);
  const auto size = static_cast<size_t>(status.st_size);
  if (size > maxBytes) return TooLarge(maxBytes, std::to_string(size) + " bytes");

  // Read up to one byte past the cap: a file that grows while it is read is refused too.
  FileText result;
  result.text.resize(size < maxBytes ? size + 1 : maxBytes + 1);
  size_t used = 0;
  while (true) {
    if (used == result.text.size()) {
      if (used > maxBytes) return TooLarge(maxBytes, "it grew while it was read");
      result.text.resize(std::min(used * 2 + 1, maxBytes + 1));
    }
    const ssize_t got = ::read(fd.get(), result.text.data() + used, result.text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  if (used > maxBytes) return TooLarge(maxBytes, "it grew while it was read");
  result.text.resize(used);
  return result;
}

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = kKiB * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace kestrel::platform
