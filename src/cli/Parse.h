// Small text helpers shared by the command-line and script parsers.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Quote.h"

namespace kestrel::cli {

// The whole of `text` as a number of type T; "1.5s", " 2", "soon" or "" are not numbers.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
  T number{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return number;
}

// `text` between double quotes for error messages, escaped and cut short as all outside
// input in messages is.
inline std::string Quoted(std::string_view text) {
  return platform::QuotedInput(text);
}

}  // namespace kestrel::cli
