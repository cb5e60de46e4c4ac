// Parsing JSON text that came from a file, without exceptions reaching the caller: the
// document, or where and what the problem is ("line 3, column 24: syntax error: ..."). A NUL
// byte is named where it stands instead of reading as the end of the text. It never logs.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/Result.h"

namespace kestrel::platform {

// The document in `text`, or "line L, column C: <what is wrong>" (lines and columns count
// from 1, columns in bytes).
Result<nlohmann::json> ParseJsonText(std::string_view text);

}  // namespace kestrel::platform
