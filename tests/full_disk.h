// A device on which every write fails with "No space left on device", for the tests of
// outputs on a full disk.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace kestrel::testing {

// A full-disk device of the test's own in `folder` where one can be made (as root), else
// /dev/full; nothing when neither is safe. Root could write into /dev, and an output that
// replaced its target by a rename would put a plain file where /dev/full was.
inline std::optional<std::filesystem::path> FullDisk(const std::filesystem::path& folder) {
  const std::filesystem::path own = folder / "full";
  if (::mknod(own.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) return own;
  if (::geteuid() == 0) return std::nullopt;
  return std::filesystem::path("/dev/full");
}

}  // namespace kestrel::testing
