/*
 * Turns a path into an owned read-only descriptor: stat, open, then fstat, with the kind checked
 * after both status calls. OpenOrRefuse does this work, and Open only rewords its refusal as a
 * Problem. A descriptor has one owner: a move hands it over and leaves -1, which the destructor
 * and the move assignment take as nothing to close. ReadAt passes its own offset to pread, so
 * reads share no file position and may come in any order.
 */
#include "platform/services/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace kestrel::platform {

namespace {

// ENOTDIR means that a parent in the path is no folder, so the file cannot exist there either.
FileRefusal FromErrno(int error) {
  if (error == ENOENT || error == ENOTDIR) return {FileProblem::Missing, "no such file"};
  return {FileProblem::Unreadable, std::string("cannot be read (") + std::strerror(error) + ")"};
}

std::optional<FileRefusal> RefuseKind(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return FileRefusal{FileProblem::Folder, "is a folder"};
  if (!S_ISREG(status.st_mode))
    return FileRefusal{FileProblem::NotRegular,
                       "is not a regular file (a FIFO, a device or a socket)"};
  return std::nullopt;
}

}  // namespace

std::variant<RegularFile, FileRefusal> RegularFile::OpenOrRefuse(
    const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return FromErrno(errno);
  if (auto refused = RefuseKind(status)) return std::move(*refused);
  // O_NONBLOCK: opening a FIFO that was put in place after the status never waits.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FromErrno(errno);
  if (::fstat(fd, &status) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return FromErrno(error);
  }
  if (auto refused = RefuseKind(status)) {
    ::close(fd);
    return std::move(*refused);
  }
  // The size comes from fstat, so it belongs to the opened file even if the path was swapped.
  return RegularFile(fd, static_cast<uint64_t>(status.st_size));
}

Result<RegularFile> RegularFile::Open(const std::filesystem::path& file) {
  std::variant<RegularFile, FileRefusal> opened = OpenOrRefuse(file);
  if (auto* refusal = std::get_if<FileRefusal>(&opened)) {
    switch (refusal->problem) {
      case FileProblem::Missing:
        return Problem{"file not found"};
      case FileProblem::Folder:
      case FileProblem::NotRegular:
        return Problem{"not a regular file"};
      default:
        return Problem{"cannot open the file (" + refusal->reason + ")"};
    }
  }
  return std::move(std::get<RegularFile>(opened));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> RegularFile::ReadAt(uint64_t offset, std::span<std::byte> into) const {
  size_t done = 0;
  while (done < into.size()) {
    // pread may return less than asked: of 100 bytes wanted and 60 read, the next turn asks for 40
    // at offset + 60.
    const ssize_t got =
        ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Problem{std::string("cannot read the file (") + std::strerror(errno) + ")"};
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace kestrel::platform
