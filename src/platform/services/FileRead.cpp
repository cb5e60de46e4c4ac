/*
 * Loads a whole file into a string, holding it to the cap twice: by the size known at opening,
 * then by the bytes that arrive. Data flows from RegularFile through ReadAt into a buffer that
 * grows when full and is trimmed at the end. Refusals are built by Failed with empty text, so a
 * caller never receives part of a file.
 */
#include "platform/services/FileRead.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

namespace kestrel::platform {
namespace {

FileText Failed(FileProblem problem, std::string reason) {
  return FileText{.text = {}, .problem = problem, .reason = std::move(reason)};
}

FileText TooLarge(size_t maxBytes, std::string_view size) {
  return Failed(FileProblem::TooLarge,
                "is larger than " + SizeText(maxBytes) + " (" + std::string(size) + ")");
}

}  // namespace

FileText ReadWholeFile(const std::filesystem::path& file, size_t maxBytes) {
  std::variant<RegularFile, FileRefusal> opened = RegularFile::OpenOrRefuse(file);
  if (auto* refusal = std::get_if<FileRefusal>(&opened))
    return Failed(refusal->problem, std::move(refusal->reason));
  const RegularFile& open = std::get<RegularFile>(opened);
  if (open.size() > maxBytes) return TooLarge(maxBytes, std::to_string(open.size()) + " bytes");

  // Up to one byte past the cap: a file that grows while it is read is refused too.
  FileText result;
  // A steady 10-byte file gets 11 bytes of room: the spare byte lets the read that finds the end
  // happen without growing the buffer.
  result.text.resize(static_cast<size_t>(open.size()) + 1);
  size_t used = 0;
  while (true) {
    if (used == result.text.size()) {
      if (used > maxBytes) return TooLarge(maxBytes, "it grew while it was read");
      // Doubling keeps the number of copies low. With a cap of 100, a full buffer of 11 grows to
      // 23, 47, 95 and then 101, where the last byte is the proof of excess.
      result.text.resize(std::min(used * 2 + 1, maxBytes + 1));
    }
    const Result<size_t> got = open.ReadAt(
        used,
        std::as_writable_bytes(std::span(result.text.data() + used, result.text.size() - used)));
    if (!got) {
      // "cannot read the file (Input/output error)" as a phrase after the file's name.
      constexpr std::string_view kSaid = "cannot read the file ";
      const std::string& why = got.problem();
      return Failed(FileProblem::Unreadable, why.starts_with(kSaid)
                                                 ? "cannot be read " + why.substr(kSaid.size())
                                                 : "cannot be read: " + why);
    }
    if (*got == 0) break;
    used += *got;
  }
  if (used > maxBytes) return TooLarge(maxBytes, "it grew while it was read");
  result.text.resize(used);
  return result;
}

// Only exact multiples get a larger unit, so no message rounds a limit: 65536 gives "64 KiB", but
// 1536 stays "1536 bytes".
std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = kKiB * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace kestrel::platform
