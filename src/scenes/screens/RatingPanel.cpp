#include "scenes/screens/RatingPanel.h"

#include <functional>
#include <string>

#include "app/KestrelManager.h"
#include "engagement/RateUs.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "scenes/parts/MeshShapes.h"

namespace kestrel::scenes {

namespace {

constexpr float kStar = 120;
constexpr float kCardWidth = kScreenWidth - 2 * kMargin;
constexpr float kStarCardHeight = 840;
constexpr float kFormHeight = 1180;
// How far the dialog rises as it opens; the backdrop is taller by as much each way, so that
// it covers the screen wherever the rise has got to.
constexpr float kRise = 96;
constexpr int kCharacterLimit = 2000;
// The field's outline while it has no focus: a grey that shows on the cards of both themes
// (3.3:1 on white, 4.6:1 on dark grey).
constexpr Color kFieldOutline = Color::FromBytes(0x8A, 0x8F, 0x9A);
// The accept button is dark in both themes: its label turns (0, 210, 255) once a star is
// chosen, which reads on dark grey only.
constexpr Color kAcceptFill = kDarkGrey;

// Five stars, each a button showing the outline star, with the lit (accent) star as its
// only child.
std::vector<platform::Ref<Button>> BuildStars(Builder& b, GameObject& card, RateUs& rateUs) {
  GameObject& row =
      b.Node({.name = "Stars",
              .parent = &card,
              .layout = Placed{.size = {5 * kStar + 4 * kSpace16, kStar}, .offset = {0, 64}}});
  row.AddComponent<platform::HorizontalLayoutGroup>().spacing = kSpace16;
  std::vector<platform::Ref<Button>> stars;
  for (int i = 1; i <= 5; ++i) {
    Button& star = b.Control({.name = "Star" + std::to_string(i),
                              .parent = &row,
                              .layout = Sized{{kStar, kStar}},
                              .sprite = "icon_star_outline",
                              .paint = ThemeRole::Secondary});
    Image& lit = b.Picture({.name = "Lit",
                            .parent = &star.gameObject(),
                            .layout = Filling{},
                            .sprite = "icon_star",
                            .paint = kKestrelOrange,
                            .taps = Taps::PassThrough});
    lit.gameObject().SetActive(false);
    star.onClick.Bind(rateUs, &RateUs::StarsButton, i);
    stars.push_back(&star);
  }
  return stars;
}

// A card's heading: its title and, below it, one line in the secondary colour.
struct HeadingDef {
  std::string title;
  std::string line;
  float titleTop = 0;  // from the card's top edge
  float lineTop = 0;
};

void AddHeading(Builder& b, GameObject& card, const HeadingDef& def) {
  b.Label({.name = "Title",
           .parent = &card,
           .layout = Placed{.anchor = kTop, .size = {900, 64}, .offset = {0, -def.titleTop}},
           .text = def.title,
           .size = kHeading,
           .weight = Weight::Bold});
  b.Label({.name = "Body",
           .parent = &card,
           .layout = Placed{.anchor = kTop, .size = {900, 56}, .offset = {0, -def.lineTop}},
           .text = def.line,
           .paint = ThemeRole::Secondary});
}

// The card with the stars: its title, a line on what to do, the stars, the accept button
// and the close control.
// "Not now" at the foot of a card: closes the dialog, back to the settings.
void AddNotNow(Builder& b, GameObject& card, GameObject& backdrop, const RatingPanelDef& def) {
  Button& notNow = b.PillButton({.name = "CloseButton",
                                 .parent = &card,
                                 .at = {.anchor = kBottom, .size = {600, 96}, .offset = {0, 56}},
                                 .text = "Not now",
                                 .fill = kClear,
                                 .ink = ThemeRole::Secondary});
  notNow.onClick.BindSetActive(backdrop, false);
  notNow.onClick.Bind(def.manager, &KestrelManager::SetAppStates, "SETTINGS");
}

GameObject& BuildStarCard(Builder& b, GameObject& backdrop, RateUs& rateUs,
                          const RatingPanelDef& def) {
  GameObject& card = b.Card({.name = "Card",
                             .parent = &backdrop,
                             .layout = Placed{.size = {kCardWidth, kStarCardHeight}}})
                         .gameObject();
  AddHeading(b, card,
             {.title = "Enjoying " + def.productName + "?",
              .line = "Tap a star to rate it.",
              .titleTop = 80,
              .lineTop = 168});
  rateUs.starButton = BuildStars(b, card, rateUs);
  Button& accept = b.PillButton({.name = "RateButton",
                                 .parent = &card,
                                 .at = {.anchor = kBottom, .size = {600, 128}, .offset = {0, 176}},
                                 .text = "Submit",
                                 .fill = kAcceptFill,
                                 .ink = kQuietInkOnDark});
  // Made interactable by the first star chosen.
  accept.interactable = false;
  accept.onClick.Bind(rateUs, &RateUs::RateSubmit);
  rateUs.acceptButton = &accept;
  AddNotNow(b, card, backdrop, def);
  return card;
}

// The multi-line field: a card-coloured box inside a 2 px outline, the text, the
// placeholder, and below it the counter and the line that shows at the limit.
platform::InputField& BuildField(Builder& b, GameObject& card) {
  constexpr float kFieldHeight = 540;
  Image& outline = b.Picture({.name = "Field",
                              .parent = &card,
                              .layout = Placed{.anchor = kTop,
                                               .size = {kCardWidth - 2 * kSpace40, kFieldHeight},
                                               .offset = {0, -240}},
                              .sprite = "button",
                              .paint = kFieldOutline});
  GameObject& box = outline.gameObject();
  // A long message stays inside the field instead of running over the card.
  box.AddComponent<platform::RectMask>();
  b.Picture({.name = "Fill",
             .parent = &box,
             .layout = Filling{.grow = {-4, -4}},
             .sprite = "button",
             .paint = ThemeRole::Card,
             .taps = Taps::PassThrough});
  Text& text = b.Label({.name = "Text",
                        .parent = &box,
                        .layout = Filling{.grow = {-2 * kSpace24, -2 * kSpace24}},
                        .align = TextAlign::Left});
  Text& hint = b.Label({.name = "Placeholder",
                        .parent = &box,
                        .layout = Filling{.grow = {-2 * kSpace24, -2 * kSpace24}},
                        .text = "What could be better? (optional)",
                        .align = TextAlign::Left,
                        .paint = ThemeRole::Secondary});
  // From the top-left, as the field's text starts.
  hint.gameObject().AddComponent<CaptionLines>();
  // The counter (or its warning form at the limit) on the right of the line below the field,
  // the limit's note on its left.
  constexpr float kCounterWidth = 240;
  const float lineTop = -240 - kFieldHeight - kSpace16;
  const auto belowField = [&](LabelDef def, bool counter) {
    def.parent = &card;
    def.layout = counter
                     ? Placed{.anchor = kTopRight,
                              .size = {kCounterWidth, 40},
                              .offset = {-kSpace40, lineTop}}
                     : Placed{.anchor = kTopLeft,
                              .size = {kCardWidth - 2 * kSpace40 - kCounterWidth - kSpace16, 40},
                              .offset = {kSpace40, lineTop}};
    def.size = kCaption;
    return std::ref(b.Label(def));
  };
  Text& counter = belowField(
      {.name = "Counter", .align = TextAlign::Right, .paint = ThemeRole::Secondary}, true);
  Text& atLimit = belowField(
      {.name = "LimitCounter", .align = TextAlign::Right, .paint = ThemeRole::Warning}, true);
  Text& note = belowField({.name = "LimitNote",
                           .text = "That is the 2000-character limit.",
                           .align = TextAlign::Left,
                           .paint = ThemeRole::Warning},
                          false);
  auto& field = box.AddComponent<platform::InputField>();
  field.multiLine = true;
  field.characterLimit = kCharacterLimit;
  field.textComponent = &text;
  field.placeholder = &hint;
  field.outline = &outline;
  field.counter = &counter;
  field.limitCounter = &atLimit;
  field.limitNote = &note.gameObject();
  field.outlineColor = kFieldOutline;
  field.focusedOutlineColor = kKestrelOrange;
  box.AddComponent<Button>().onClick.Bind(field, &platform::InputField::Tapped);
  return field;
}

GameObject& BuildFeedbackCard(Builder& b, GameObject& backdrop, RateUs& rateUs,
                              const RatingPanelDef& def) {
  GameObject& card = b.Card({.name = "FeedbackCard",
                             .parent = &backdrop,
                             .layout = Placed{.size = {kCardWidth, kFormHeight}}})
                         .gameObject();
  AddHeading(b, card,
             {.title = "How can we do better?",
              .line = "Your note goes to the makers by e-mail.",
              .titleTop = 72,
              .lineTop = 144});
  rateUs.userMessage = &BuildField(b, card);
  Button& send = b.PillButton({.name = "SendButton",
                               .parent = &card,
                               .at = {.anchor = kBottom, .size = {600, 128}, .offset = {0, 176}},
                               .text = "Send"});
  send.onClick.Bind(rateUs, &RateUs::SendFeedback);
  send.onClick.Bind(def.manager, &KestrelManager::SetAppStates, "SETTINGS");
  AddNotNow(b, card, backdrop, def);
  card.SetActive(false);
  return card;
}

// What every opener does around RateUs's own opening: a form left open by the back key is
// put away (the star card comes first again), and the dialog rises into place.
void BindOpener(Button& control, RateUs& rateUs, void (RateUs::*open)()) {
  control.onClick.BindSetActive(*rateUs.PanelFeedback.get(), false);
  control.onClick.Bind(rateUs, open);
  control.onClick.Bind(rateUs, &RateUs::DoAnimation);
}

}  // namespace

RatingPanel BuildRatingPanel(Builder& b, const RatingPanelDef& def) {
  KestrelManager& manager = def.manager;
  // Always active, so that RateUs starts with the app and hides a rated user's rate button.
  GameObject& holder = b.Node({.name = "RateUs", .parent = &def.shell, .layout = Filling{}});
  auto& rateUs = holder.AddComponent<RateUs>();
  auto& rise = holder.AddComponent<platform::Tween>();
  rise.from = {0, -kRise};
  rise.to = {0, 0};
  rise.duration = 0.25f;

  GameObject& panel = b.Picture({.name = "RateUsPanel",
                                 .parent = &holder,
                                 .layout = Filling{.grow = {0, 2 * kRise}},
                                 .paint = kScrim})
                          .gameObject();
  panel.AddComponent<Button>();  // swallows taps meant for what lies behind
  rateUs.DarkBG = &panel;
  rateUs.PanelRate = &BuildStarCard(b, panel, rateUs, def);
  rateUs.PanelFeedback = &BuildFeedbackCard(b, panel, rateUs, def);
  rateUs.mailHost = def.mailHost;
  rateUs.mailFrom = def.mailFrom;
  rateUs.mailTo = def.mailTo;
  panel.SetActive(false);

  if (Button* opener = def.openedBy) {
    rateUs.rateButton = &opener->gameObject();
    BindOpener(*opener, rateUs, &RateUs::RateButton);
    opener->onClick.Bind(manager, &KestrelManager::SetAppStates, "RATEUS");
  }
  return {.panel = panel, .rateUs = rateUs};
}

void BindRatePopup(Button& control, RateUs& rateUs, KestrelManager& manager) {
  BindOpener(control, rateUs, &RateUs::RatePopup);
  // The back key closes the dialog wherever it was opened from.
  control.onClick.Bind(manager, &KestrelManager::SetAppStates, "RATEUS");
}

}  // namespace kestrel::scenes
