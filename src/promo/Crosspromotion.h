// The promotion feed: the maker's other apps. Once per start it downloads the feed (again
// every 10 seconds until a download gives text), keeps its records in memory, downloads
// every icon once, and on request opens a promoted app's link and reports the choice to the
// analytics service. It shows nothing, stores nothing between runs and never retries an
// icon; the promotion panel (CrossPromoPopulate) reads it through its shared instance.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/net/Http.h"
#include "platform/services/Assets.h"
#include "promo/AppData.h"

namespace kestrel {

class Crosspromotion : public platform::ComponentOf<Crosspromotion> {
 public:
  static constexpr std::string_view kTypeName = "Crosspromotion";
  // The shared instance: the first one created; a later one removes itself.
  static inline Crosspromotion* instance = nullptr;

  // The feed server's origin, scheme and host (a setting).
  std::string feedServer;
  // The records in document order: empty until a document has been read, then replaced
  // whole by what was read.
  std::vector<AppData> data;
  // Slot i: record i's icon, empty until (and unless) it arrives.
  std::vector<platform::SpriteRef> sprites;
  std::vector<std::string> links;
  std::vector<std::string> names;

  Crosspromotion() = default;
  // Copies the authored state: the setting, and no request.
  Crosspromotion(const Crosspromotion& other);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // feedServer + "/crosspromo/" + the running app's identifier + ".json".
  std::string FeedAddress() const;
  platform::Routine GetFile();
  platform::Routine GetTexture(int32_t index, std::string icon);
  // A drawable image over the whole downloaded picture.
  static platform::SpriteRef SpriteFromTexture2D(const platform::SpriteRef& texture);
  // Reports the pick of record `index` (unless the application manager is in test mode) and
  // opens its link.
  void OpenURL(int32_t index);

  void Fields(platform::FieldVisitor& v) override;

 private:
  // The feed request of the current attempt. The attempt's routine owns it, so that a
  // routine stopped (its object destroyed or deactivated) cancels the transfer with it.
  std::weak_ptr<const platform::HttpRequest> www;
  // The text of the latest answer that got past the error check; none when it had none.
  std::optional<std::string> json;
};

}  // namespace kestrel
