// Stored preferences as the engine and the app see them: plain integers by key, kept across
// runs ("DARK", "UserRated", ...). The stores live in platform/services/Preferences.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestrel::platform {

class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual bool HasKey(std::string_view key) const = 0;
  virtual int GetInt(std::string_view key, int fallback = 0) const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual void DeleteKey(std::string_view key) = 0;
  // Every key, for dumps.
  virtual std::map<std::string, int, std::less<>> All() const = 0;
  // The engine calls it at the end of every frame and at exit.
  virtual void Flush() {}
};

}  // namespace kestrel::platform
