// Quoting text that came from outside (a file, a script line, the command line, the network)
// inside a message. What is shown is always short and printable: raw bytes that are not
// readable UTF-8 and control characters show as `\xFF`, a quote or backslash is escaped, and
// text longer than a line is cut with an ellipsis and its full length. It never logs and
// never throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::platform {

// How many characters of quoted input a message shows before it cuts.
inline constexpr size_t kQuotedInputShown = 80;

// `text` between double quotes, escaped; cut after kQuotedInputShown characters as
// `"abc…" (52428800 bytes in all)`.
std::string QuotedInput(std::string_view text);

}  // namespace kestrel::platform
