// The environment variables that hold the user's secrets (the mail password): read only
// where they are used, never logged or dumped, and never handed to a process the app
// starts (xdg-open and the browser it opens inherit what they are given).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// The mail password when the settings name no file holding it.
inline constexpr const char* kMailPasswordVariable = "KESTREL_MAIL_PASSWORD";

// Every variable the app treats as secret.
inline constexpr std::array<std::string_view, 1> kSecretVariables = {kMailPasswordVariable};

// The "NAME=VALUE" entries of `environment` (null-terminated, as environ) without those of
// the secret variables, in their order.
std::vector<std::string> EnvironmentWithoutSecrets(const char* const* environment);

}  // namespace kestrel::platform
