// The share sheet: hands a subject and a text to the system's sheet, which lets the user
// pick where they go (or nowhere). Nothing comes back: the app never learns what the user
// chose. Frame-loop thread only; it never blocks and never fails where the app can see it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual void Share(std::string_view subject, std::string_view text) = 0;
};

// The double for tests, and the service of a platform without a sheet of its own (the
// desktop): keeps every request, in order, and passes each on to the sheet the scene draws
// in its place, when one has attached itself. Without one, a request shows nothing.
class RecordingShareSheet final : public ShareSheet {
 public:
  struct Request {
    std::string subject;
    std::string text;
    bool operator==(const Request&) const = default;
  };

  void Share(std::string_view subject, std::string_view text) override;
  const std::vector<Request>& Requests() const { return requests_; }

  // The sheet that shows the requests from now on; it detaches itself before it goes.
  void Attach(ShareSheet& shown) { shown_ = &shown; }
  void Detach(const ShareSheet& shown) {
    if (shown_ == &shown) shown_ = nullptr;
  }

 private:
  std::vector<Request> requests_;
  ShareSheet* shown_ = nullptr;
};

}  // namespace kestrel::platform
