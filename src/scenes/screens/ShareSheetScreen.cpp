/*
 * Builds the share sheet and runs it. A request enters through `Share`, which stores the subject
 * and text, fills the two labels, shows the backdrop and restarts the slide. The Copy and E-mail
 * rows then work from the stored strings, not from the labels, and close the sheet. The component
 * sits on a holder that stays active, while showing and hiding touch only the backdrop below it.
 */
#include "scenes/screens/ShareSheetScreen.h"

#include "app/PopMessage.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/services/Clipboard.h"
#include "platform/services/Device.h"
#include "platform/ui/Layout.h"

namespace kestrel::scenes {

namespace {

constexpr float kSheetHeight = 1080;
constexpr float kHeadingHeight = 64;
constexpr float kCardHeight = 400;
constexpr float kRowHeight = 140;
constexpr float kHeadingTop = kSpace64;
constexpr float kCardTop = kHeadingTop + kHeadingHeight + kSpace40;
// Distances from the sheet's top: the heading at 64, the card at 64 + 64 + 40 = 168, the rows at
// 168 + 400 + 40 = 608. The third row starts at 608 + 2 * 156 = 920 and ends at 1060, which leaves
// 20 px of the 1080. A fourth row needs a taller sheet.
constexpr float kRowsTop = kCardTop + kCardHeight + kSpace40;
constexpr float kWidth = kScreenWidth - 2 * kMargin;

enum class LineBreaks { AsCrLf, AsSpace };

// Appends to `out` and works byte by byte, so a UTF-8 character of two bytes becomes two escapes:
// C3 A9 gives %C3%A9.
void PercentEncode(std::string& out, std::string_view text, LineBreaks breaks) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain `char` may be signed; a byte above 0x7F would then be negative and index outside
    // `kHex`.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' || byte == '\n') {
      // CR LF, a lone CR and a lone LF are each one line break.
      if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += breaks == LineBreaks::AsCrLf ? "%0D%0A" : "%20";
    } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
               (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
               byte == '~') {
      out += static_cast<char>(byte);
    } else {
      out += '%';
      // High half first: '&' is 0x26 and becomes %26, so it can't be read as the start of another
      // mailto field.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

// `index` counts from 0 at the top; each step moves a row down by its height plus the gap.
Button& SheetRow(Builder& b, GameObject& sheet, const std::string& name, const std::string& text,
                 int index) {
  Button& row =
      b.Control({.name = name,
                 .parent = &sheet,
                 .layout = Placed{.anchor = kTop,
                                  .size = {kWidth, kRowHeight},
                                  .offset = {0, -(kRowsTop + index * (kRowHeight + kSpace16))}},
                 .sprite = "button",
                 .paint = ThemeRole::Card,
                 .tag = ThemeTag::Dark});
  b.Label({.name = "Label",
           .parent = &row.gameObject(),
           .layout = Filling{.grow = {-2 * kSpace40, 0}},
           .text = text,
           .align = TextAlign::Left});
  return row;
}

}  // namespace

// The address names no recipient. Subject "Hi\nyou" and body "a&b\nc" give
// mailto:?subject=Hi%20you&body=a%26b%0D%0Ac.
std::string MailtoAddress(std::string_view subject, std::string_view body) {
  std::string address = "mailto:?subject=";
  PercentEncode(address, subject, LineBreaks::AsSpace);
  address += "&body=";
  PercentEncode(address, body, LineBreaks::AsCrLf);
  return address;
}

// With any other share service the cast gives null and nothing is attached.
void DesktopShareSheet::Awake() {
  if (auto* relay = dynamic_cast<platform::RecordingShareSheet*>(&engine().share())) {
    relay->Attach(*this);
  }
}

// The relay was handed this very object, so it has to let go before the object is destroyed.
void DesktopShareSheet::OnDestroy() {
  if (auto* relay = dynamic_cast<platform::RecordingShareSheet*>(&engine().share())) {
    relay->Detach(*this);
  }
}

void DesktopShareSheet::Update() {
  auto* shown = sheet.get();
  // The keys count only while the sheet is up; otherwise they are left to the other screens.
  if (!shown || !shown->activeSelf()) return;
  const auto& input = engine().input();
  if (input.GetKeyDown(platform::Key::Escape) || input.GetKeyDown(platform::Key::A)) Close();
}

void DesktopShareSheet::Share(std::string_view subject, std::string_view text) {
  // Copied, because the rows need both strings long after this call, when the caller's views may
  // no longer be valid.
  subject_ = std::string(subject);
  text_ = std::string(text);
  if (auto* h = heading.get()) h->SetText(subject_);
  if (auto* t = body.get()) t->SetText(text_);
  if (auto* shown = sheet.get()) shown->SetActive(true);
  if (auto* tween = slide.get()) tween->Restart();
}

void DesktopShareSheet::CopyText() {
  engine().clipboard().Set(text_);
  // The sheet closes before the toast shows. Without a `PopMessage` the text is still copied, just
  // with no toast.
  Close();
  if (PopMessage::Instance) PopMessage::Instance->Show("Copied");
}

void DesktopShareSheet::SendByMail() {
  engine().device().OpenURL(MailtoAddress(subject_, text_));
  Close();
}

void DesktopShareSheet::Close() {
  // Hides the backdrop and the sheet with it. The stored subject and text stay until the next
  // `Share` replaces them.
  if (auto* shown = sheet.get()) shown->SetActive(false);
}

void DesktopShareSheet::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("sheet", sheet, FieldFlags::NotDumped);
  v.Field("slide", slide, FieldFlags::NotDumped);
  v.Field("heading", heading, FieldFlags::NotDumped);
  v.Field("body", body, FieldFlags::NotDumped);
}

ShareSheetScreen BuildShareSheet(Builder& b, const ShareSheetDef& def) {
  // Holds the service apart from what it hides: on the backdrop itself, the component would be
  // switched off together with the sheet.
  GameObject& holder =
      b.Node({.name = "ShareSheetService", .parent = &def.shell, .layout = Filling{}});
  GameObject& backdrop =
      b.Picture({.name = "ShareSheet", .parent = &holder, .layout = Filling{}, .paint = kDim})
          .gameObject();
  auto& dismiss = backdrop.AddComponent<Button>();
  GameObject& sheet =
      b.Picture({.name = "Sheet",
                 .parent = &backdrop,
                 .layout = Placed{.anchor = kBottom, .size = {kScreenWidth, kSheetHeight}},
                 .sprite = "sheet",
                 .paint = ThemeRole::SecondBackground})
          .gameObject();
  // The sheet takes the taps that land on it, so that only the backdrop closes it.
  sheet.AddComponent<Button>();
  // Only the sheet slides; the backdrop is its parent and appears in place at once.
  auto& slide = sheet.AddComponent<platform::Tween>();
  slide.from = {0, -kSheetHeight};
  slide.to = {0, 0};
  slide.duration = 0.25f;

  Text& heading = b.Label(
      {.name = "Subject",
       .parent = &sheet,
       .layout =
           Placed{.anchor = kTop, .size = {kWidth, kHeadingHeight}, .offset = {0, -kHeadingTop}},
       .size = kHeading,
       .weight = Weight::Bold,
       .align = TextAlign::Left});
  GameObject& card =
      b.Card({.name = "Card",
              .parent = &sheet,
              .layout =
                  Placed{.anchor = kTop, .size = {kWidth, kCardHeight}, .offset = {0, -kCardTop}}})
          .gameObject();
  // Cuts off text that is longer than the card, which would otherwise run over the rows below.
  card.AddComponent<platform::RectMask>();
  Text& body = b.Label({.name = "Text",
                        .parent = &card,
                        .layout = Filling{.grow = {-2 * kSpace40, -2 * kSpace40}},
                        .align = TextAlign::Left});

  auto& service = holder.AddComponent<DesktopShareSheet>();
  // The service's `sheet` is the backdrop, not the local `sheet`: hiding only the inner one would
  // leave the dimming and its tap area on screen.
  service.sheet = &backdrop;
  service.slide = &slide;
  service.heading = &heading;
  service.body = &body;
  SheetRow(b, sheet, "CopyRow", "Copy", 0).onClick.Bind(service, &DesktopShareSheet::CopyText);
  SheetRow(b, sheet, "EmailRow", "E-mail", 1).onClick.Bind(service, &DesktopShareSheet::SendByMail);
  SheetRow(b, sheet, "CancelRow", "Cancel", 2).onClick.Bind(service, &DesktopShareSheet::Close);
  dismiss.onClick.Bind(service, &DesktopShareSheet::Close);
  // Hidden until the first `Share`.
  backdrop.SetActive(false);
  return {.service = service, .sheet = backdrop};
}

}  // namespace kestrel::scenes
