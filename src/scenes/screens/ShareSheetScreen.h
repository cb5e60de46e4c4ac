// The share sheet the desktop draws, since it has no system sheet: a sheet that slides up
// over a dimmed backdrop with the subject as heading, the text in a card, and the rows
// "Copy" (to the clipboard, with a toast "Copied"), "E-mail" (a mailto: address opened
// through the device) and "Cancel". The backdrop, Cancel and the back key close it.
// Its DesktopShareSheet shows the share service's requests; it never reports what the user
// chose.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/services/ShareSheet.h"
#include "scenes/parts/Builder.h"

namespace kestrel::platform {
class Tween;
}

namespace kestrel::scenes {

// The desktop's share sheet: attaches itself to the engine's share service when that is the
// recording relay, and shows each request it is handed.
class DesktopShareSheet : public platform::ComponentOf<DesktopShareSheet>,
                          public platform::ShareSheet {
 public:
  static constexpr std::string_view kTypeName = "DesktopShareSheet";

  // The backdrop with the sheet on it, shown while a share is open.
  platform::ObjectRef sheet;
  platform::Ref<platform::Tween> slide;
  platform::Ref<Text> heading;
  platform::Ref<Text> body;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // Shows the sheet with this subject and text (again, if it is already up).
  void Share(std::string_view subject, std::string_view text) override;
  // The rows: the text to the clipboard; a mail with the subject and the text; nothing.
  void CopyText();
  void SendByMail();
  void Close();

  void Fields(platform::FieldVisitor& v) override;

 private:
  std::string subject_;
  std::string text_;
};

// mailto:?subject=S&body=B, both percent-encoded as RFC 6068 asks: every byte but the
// unreserved ones (letters, digits, "-._~") as %XX, each line break in the body as %0D%0A;
// a line break in the subject becomes a space, since a subject is one line.
std::string MailtoAddress(std::string_view subject, std::string_view body);

struct ShareSheetDef {
  GameObject& shell;
};

struct ShareSheetScreen {
  DesktopShareSheet& service;
  GameObject& sheet;
};

ShareSheetScreen BuildShareSheet(Builder& b, const ShareSheetDef& def);

}  // namespace kestrel::scenes
