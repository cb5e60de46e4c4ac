// What the benchmarks that start the real app as a child process share: where the app's
// binary is, a private temporary folder for the child's files, file descriptors closed on
// scope exit, the argument vector posix_spawn takes and a pidfd for waiting on the child.
// Nothing here starts, times or reaps a process.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrel::bench {

// build/kestrel, beside kestrel_bench (KESTREL_BINARY overrides it). Found once: a rebuild
// while the benchmarks run replaces this executable, after which /proc/self/exe no longer
// resolves.
inline const std::filesystem::path& KestrelBinary() {
  static const std::filesystem::path binary = [] {
    if (const char* forced = std::getenv("KESTREL_BINARY")) return std::filesystem::path(forced);
    std::error_code ec;
    return std::filesystem::canonical("/proc/self/exe", ec).parent_path() / "kestrel";
  }();
  return binary;
}
[[maybe_unused]] inline const std::filesystem::path& kBinaryFoundAtStart = KestrelBinary();

// The reason the app cannot be started, or empty when its binary is there.
inline std::string MissingBinaryError(const std::filesystem::path& binary) {
  if (std::filesystem::is_regular_file(binary)) return {};
  return "no app binary at " + binary.string() + " (set KESTREL_BINARY)";
}

// A private folder named after `prefix` (e.g. "kestrel-start"), removed with everything in
// it at scope exit; its path is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// The NULL-terminated argv of `args`, pointing into them: keep `args` alive while it is used.
inline std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// A pidfd of the child `pid` (readable once it has ended), -1 on failure. glibc's
// <sys/pidfd.h> declares pidfd_open without C linkage for C++; the call is direct.
inline int OpenPidFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace kestrel::bench
