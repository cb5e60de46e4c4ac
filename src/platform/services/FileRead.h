// Reading a whole input file (a data asset, a table, a script) into memory, safely: only a
// regular file, never more than a cap the caller names. A FIFO, a device or a socket is
// refused without waiting on it, a folder is named as one, and a file past its cap is
// refused before it fills memory. Problems come back as values; nothing here logs or throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/services/RegularFile.h"

namespace kestrel::platform {

struct FileText {
  std::string text;  // the whole file, when problem is None
  FileProblem problem = FileProblem::None;
  // What is wrong, as a phrase to follow the file's name: "is a folder", "is larger than
  // 1 MiB (52428800 bytes)", "cannot be read (Permission denied)"; empty when none.
  std::string reason;
  bool ok() const { return problem == FileProblem::None; }
};

// The bytes of `file`, at most `maxBytes` of them.
[[nodiscard]] FileText ReadWholeFile(const std::filesystem::path& file, size_t maxBytes);

// A size for messages and the README's limits: "1 MiB", "64 KiB", "1000 bytes".
std::string SizeText(size_t bytes);

}  // namespace kestrel::platform
