// Writing a whole file so that a reader (or the next start after a crash) sees either the
// old file or the new one, never a part: a temporary file in the same folder, then a rename
// over the file. Problems come back as messages; nothing here logs or throws.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/core/Result.h"

namespace kestrel::platform {

enum class Durability {
  // The new content and the rename are on the disk before this returns (fsync of the file
  // and of its folder): for what must survive a power cut, the preferences.
  Synced,
  // Atomic but left to the system's write-back: for outputs that can be made again
  // (screenshots, dumps).
  Replaced,
};

enum class Access {
  Private,  // the user alone can read it (0600): stored values of the user's
  Shared,   // anyone may read it (0644, less the umask): pictures, dumps, logs
};

struct ReplaceOptions {
  Durability durability = Durability::Replaced;
  Access access = Access::Shared;
};

// Replaces `file` with `bytes`, creating its folder when missing. A temporary file is named
// after the file with the suffix ".tmp-" and six characters; a failed write removes it.
Result<void> ReplaceFile(const std::filesystem::path& file, std::string_view bytes,
                         ReplaceOptions options = {});

// The suffix of the temporary files ReplaceFile makes: "<name>.tmp-XXXXXX".
inline constexpr std::string_view kTemporarySuffix = ".tmp-";

}  // namespace kestrel::platform
