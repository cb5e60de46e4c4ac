/*
 * Turns state held elsewhere into what the screen shows. A choice enters through the request slot,
 * goes on to the controller, and the index read back picks the catalogue entry that supplies the
 * title and, through FxPictureName, the sprite. The pulse and the label stand apart from that path
 * and work on their own object's image or text.
 */
#include "scenes/parts/ScreenParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "fx/APPManager.h"
#include "fx/effects/Collection.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/ui/Ui.h"

namespace kestrel {

void Pulse::Update() {
  auto* image = GetComponent<platform::Image>();
  if (!image) return;
  const double phase = engine().time() * 2 * std::numbers::pi / std::max(1.0f, period);
  platform::Color c = image->color();
  // The cosine maps to 0..1, so alpha starts at 1 and reaches low half a period later; with low
  // 0.45, a quarter period gives 0.725.
  c.a = low + (1 - low) * static_cast<float>(0.5 + 0.5 * std::cos(phase));
  image->SetColor(c);
}

void ChosenFX::Awake() {
  // Any other holder keeps the slot.
  if (!PlayerRequests::instance || PlayerRequests::instance == player.get()) {
    PlayerRequests::instance = this;
  }
}

void ChosenFX::OnDestroy() {
  if (PlayerRequests::instance == this) PlayerRequests::instance = nullptr;
}

void ChosenFX::SetButton(int32_t id) {
  APPManager* chooser = player.get();
  if (!chooser) {
    platform::Log::Error("No FX is chosen: the FX screen has no playback controller");
    return;
  }
  chooser->SetButton(id);
  const auto fxs = FxCollection();
  // Read only after the call above, which may change it; an index outside the catalogue leaves
  // title and picture as they were.
  const int32_t chosen = chooser->currentFX;
  if (chosen < 0 || static_cast<size_t>(chosen) >= fxs.size()) return;
  const std::string_view name = fxs[static_cast<size_t>(chosen)].name;
  if (auto* t = title.get()) t->SetText(std::string(name));
  if (auto* p = picture.get()) p->SetSprite(engine().assets().GetSprite(FxPictureName(name)));
}

void ChosenFX::Fields(platform::FieldVisitor& v) {
  v.Field("player", player, platform::FieldFlags::NotDumped);
  v.Field("title", title, platform::FieldFlags::NotDumped);
  v.Field("picture", picture, platform::FieldFlags::NotDumped);
}

void ParentNameLabel::Start() {
  auto* text = GetComponent<platform::Text>();
  if (text && gameObject().parent()) text->SetText(gameObject().parent()->name);
}

std::string FxPictureName(std::string_view fxName) {
  std::string out = "fx/";
  for (char c : fxName) {
    // The unsigned char cast matters: tolower is undefined for negative values other than EOF.
    out += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace kestrel
