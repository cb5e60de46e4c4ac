// Writing a whole file so that a reader (or the next start after a crash) sees either the
// old file or the new one, never a part: a temporary file in the same folder, then a rename
// over the file. Problems come back as messages; nothing here logs or throws, and nothing
// here writes over what is not a regular file (a device, a pipe, a folder).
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
  Private,  // the user alone can read it (0600), and the folders made for it are 0700
  Shared,   // anyone may read it (0644, less the umask): pictures, dumps, logs
};

struct ReplaceOptions {
  Durability durability = Durability::Replaced;
  Access access = Access::Shared;
};

// Replaces `file` with `bytes`, creating its missing folders. When `file` is a symbolic
// link, its target is replaced in the target's own folder and the link stays a link. A
// temporary file is named after the file with the suffix ".tmp-" and six characters; a
// failed write removes it, and one left by a process that died is found by
// RemoveStaleTemporaries.
Result<void> ReplaceFile(const std::filesystem::path& file, std::string_view bytes,
                         ReplaceOptions options = {});

// The path that holds the content of `file`: `file` itself, or the end of the chain of
// symbolic links it starts (a relative target counts from its link's folder). A missing
// file, or a link to a missing file, gives the path that would be created.
Result<std::filesystem::path> FollowLinks(const std::filesystem::path& file);

// Removes the temporary files that ReplaceFile left next to `file` (after FollowLinks) when
// a process died while writing it: only files of that name pattern, owned by this user, and
// only those no running process is writing (a writer holds a lock on its temporary file).
// Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& file);

// What stands at a path instead of a regular file ("a folder", "a named pipe", "a device",
// "a socket"), from its st_mode.
std::string_view NotAFileKind(unsigned mode);

// The suffix of the temporary files ReplaceFile makes: "<name>.tmp-XXXXXX".
inline constexpr std::string_view kTemporarySuffix = ".tmp-";

}  // namespace kestrel::platform
