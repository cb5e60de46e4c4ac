// A file read as data (a clip, a picture): opened without blocking and kept only when it is
// a regular file, so that a FIFO, a device or a folder where a file is expected is refused
// at once instead of hanging or flooding the reader. Reads at an offset, so that a decoder
// reads only the parts it needs. Never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "platform/core/Result.h"

namespace kestrel::platform {

enum class FileProblem {
  None,
  Missing,     // no such file
  Folder,      // the path names a folder
  NotRegular,  // a FIFO, a device or a socket
  TooLarge,    // more bytes than a reader's cap
  Unreadable,  // the system refused to open or read it
};

// Why a path was not opened, with a phrase to follow the file's name: "no such file", "is a
// folder", "is not a regular file (a FIFO, a device or a socket)", "cannot be read (…)".
struct FileRefusal {
  FileProblem problem = FileProblem::Unreadable;
  std::string reason;
};

class RegularFile {
 public:
  // Looks at the path's status before opening it, so that a FIFO or a device is never
  // opened, and again at what was opened, in case the path was swapped in between.
  static std::variant<RegularFile, FileRefusal> OpenOrRefuse(const std::filesystem::path& file);
  // The same with the refusal as a problem: "file not found", "not a regular file",
  // "cannot open the file (<reason>)".
  static Result<RegularFile> Open(const std::filesystem::path& file);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // The size when the file was opened.
  uint64_t size() const { return size_; }
  // Fills `into` from `offset`: the count of bytes read, fewer only where the file ends;
  // a problem when the system cannot read it.
  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) const;

 private:
  RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace kestrel::platform
