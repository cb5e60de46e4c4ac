// The system clipboard: plain UTF-8 text that the user copies out of the app (the share
// sheet's Copy) or pastes into it (Ctrl+V in an input field). Frame-loop thread only; it
// never blocks and never fails where the app can see it (an unreachable clipboard reads as
// empty and drops what is set).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text on the clipboard; empty when there is none.
  virtual std::string Get() const = 0;
  virtual void Set(std::string_view text) = 0;
};

// The double for tests and headless runs: a clipboard of its own in memory, which keeps
// every text set on it, in order.
class RecordingClipboard final : public Clipboard {
 public:
  std::string Get() const override { return text_; }
  void Set(std::string_view text) override;

  // Puts text on the clipboard as another application would (not recorded as a Set).
  void SetFromOutside(std::string text) { text_ = std::move(text); }
  const std::vector<std::string>& SetCalls() const { return setCalls_; }

 private:
  std::string text_;
  std::vector<std::string> setCalls_;
};

}  // namespace kestrel::platform
