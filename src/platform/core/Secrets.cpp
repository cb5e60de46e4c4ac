/*
 * Filters a process environment by variable name into a list of its own; a null environment gives
 * an empty list.
 */
#include "platform/core/Secrets.h"

#include <algorithm>

namespace kestrel::platform {

std::vector<std::string> EnvironmentWithoutSecrets(const char* const* environment) {
  std::vector<std::string> kept;
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // Without an "=", find gives npos and the whole entry is the name.
    const std::string_view name = text.substr(0, text.find('='));
    if (std::ranges::find(kSecretVariables, name) == kSecretVariables.end()) {
      kept.emplace_back(text);
    }
  }
  return kept;
}

}  // namespace kestrel::platform
