// Visit tracking: each time it first starts, one GET to the configured visit counter and one
// to the hit-counter widget, with a fixed browser identity and a referrer naming the app.
// Answers are read and dropped; only a failure to reach a server is logged. It never
// retries, keeps nothing between starts and shows nothing to the user.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace kestrel {

class Track : public platform::ComponentOf<Track> {
 public:
  static constexpr std::string_view kTypeName = "Track";
  static constexpr std::string_view kUserAgent =
      "Mozilla/5.0 (Linux; Android 7.0; SM-G892A Build/NRD90M; wv) AppleWebKit/537.36 "
      "(KHTML, like Gecko) Version/4.0 Chrome/60.0.3112.107 Mobile Safari/537.36";

  // Copied from the configuration's android_stat and ios_stat when first started; the iOS
  // address is only tested for emptiness.
  std::string URL_ANDROID;
  std::string URL_IOS;
  // The hit-counter widget: the counter server (a setting) + "/widget/kestrel".
  std::string URL_COUNTER;

  void Start() override;
  // One ping; the request lives exactly as long as the routine.
  platform::Routine SendGet(std::string url);

  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
