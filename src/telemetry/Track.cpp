/*
 * Sends the two visit pings from Start, which copies the addresses out of the configuration first
 * because SendGet receives its address when it is called. Each ping runs in its own coroutine, so
 * neither waits for the other's answer.
 */
#include "telemetry/Track.h"

#include "app/KestrelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/net/Http.h"
#include "platform/services/Device.h"

namespace kestrel {

void Track::Start() {
  const KestrelManager* manager = KestrelManager::Instance;
  // Without a manager or a configuration both copied addresses end up empty, which leads to the
  // warning below instead of a null dereference.
  const KestrelConfig* config = manager ? manager->kestrelConfig.get() : nullptr;
  URL_ANDROID = config ? config->android_stat : std::string();
  URL_IOS = config ? config->ios_stat : std::string();
  StartCoroutine(SendGet(URL_ANDROID));
  StartCoroutine(SendGet(URL_COUNTER));
  if (URL_ANDROID.empty() || URL_IOS.empty()) {
    platform::Log::Warning("DON'T FORGET TO ADD STATCOUNTER!");
  }
}

// Takes the address by value, so the coroutine owns its text after Start has returned.
platform::Routine Track::SendGet(std::string url) {
  const auto request =
      engine().http().Get({.url = std::move(url),
                           .headers = {{"referer", engine().device().ProductName() + " Android"},
                                       {"User-Agent", std::string(kUserAgent)}}});
  co_await *request;
  if (request->result().error == platform::HttpError::Connection) {
    platform::Log::Info(request->result().errorText);
    co_await platform::NextFrame{};
  }
  // Anything else, error statuses included, counts as a visit: the body is dropped with
  // the request.
}

void Track::Fields(platform::FieldVisitor& v) {
  v.Field("URL_ANDROID", URL_ANDROID);
  v.Field("URL_IOS", URL_IOS);
  v.Field("URL_COUNTER", URL_COUNTER);
}

}  // namespace kestrel
