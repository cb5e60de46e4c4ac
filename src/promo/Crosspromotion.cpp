/*
 * Downloads the promotion feed, parses it and fetches each record's icon in a coroutine of its
 * own; a tap later opens a record's link by index. GetFile fills data, links, names and sprites in
 * step, so one index means the same record in all four. A failed download or a missing body is
 * tried again without limit, but a body that cannot be parsed ends the attempts.
 */
#include "promo/Crosspromotion.h"

#include <utility>

#include "app/KestrelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/services/Device.h"

namespace kestrel {

using platform::HttpError;
using platform::Log;

namespace {

// The retry warnings spell this wait out as 10s, so the texts and the number have to change
// together.
constexpr double kRetryWait = 10;

// Whether an answer counts as failed download: none came, or the server refused with a
// status of 400 or above. A body that could not be used is not one (it reads as no text).
bool DownloadFailed(const platform::HttpResult& result) {
  return result.error == HttpError::Connection || result.error == HttpError::Status;
}

}  // namespace

// Only the server setting is copied. Records, sprites and the request in flight stay behind, so a
// copy begins with an empty feed.
Crosspromotion::Crosspromotion(const Crosspromotion& other)
    : ComponentOf(other), feedServer(other.feedServer) {}

void Crosspromotion::Awake() {
  platform::ClaimInstance(instance, this);
}

void Crosspromotion::Start() {
  StartCoroutine(GetFile());
}

void Crosspromotion::OnDestroy() {
  platform::ReleaseInstance(instance, this);
}

std::string Crosspromotion::FeedAddress() const {
  // The path brings its own leading slash, so feedServer is expected to end without one.
  return feedServer + "/crosspromo/" + engine().device().Identifier() + ".json";
}

platform::Routine Crosspromotion::GetFile() {
  // This local pointer keeps the request alive across the wait; `www` only observes it, for
  // Fields.
  const std::shared_ptr<platform::HttpRequest> request =
      engine().http().Get({.url = FeedAddress(), .headers = {}, .bodyCap = platform::kFeedBodyCap});
  www = request;
  co_await *request;
  const platform::HttpResult& answer = request->result();
  if (DownloadFailed(answer)) {
    Log::Info(answer.errorText);
    Log::Warning("JSON DOWNLOAD ERROR, TRYING AGAIN in 10s...");
    co_await platform::WaitForSeconds{kRetryWait};
    // The retry is a new coroutine with a new request, and this one ends right after starting it.
    StartCoroutine(GetFile());
    co_return;
  }
  json = answer.body;
  // Reached when the server answered without a refusal but no usable text came of it.
  if (!json) {
    Log::Warning("JSON IS NULL, TRYING AGAIN in 10s...");
    co_await platform::WaitForSeconds{kRetryWait};
    StartCoroutine(GetFile());
    co_return;
  }
  platform::Result<std::vector<AppData>> read = JsonHelper::FromJson<AppData>(*json);
  if (!read) {
    // No further attempt: the server answered, with something that is no feed.
    Log::Error("The promotion feed " + platform::AddressForLog(request->url()) +
               " could not be read: " + read.problem());
    co_return;
  }
  data = std::move(*read);
  for (size_t i = 0; i < data.size(); ++i) {
    links.push_back(data[i].link);
    names.push_back(data[i].name);
    // The empty slot has to exist before the coroutine starts, because GetTexture drops a picture
    // whose index is out of range. Icons may then arrive in any order.
    sprites.emplace_back();
    StartCoroutine(GetTexture(static_cast<int32_t>(i), data[i].icon));
  }
}

// `icon` is taken by value so that the coroutine owns its text while it is suspended.
platform::Routine Crosspromotion::GetTexture(int32_t index, std::string icon) {
  const auto request = engine().http().Get({.url = icon,
                                            .headers = {},
                                            .bodyCap = platform::kIconBodyCap,
                                            .body = platform::HttpBody::Image});
  co_await *request;
  const platform::HttpResult& answer = request->result();
  // Icons are not retried: after a failure the slot stays null and the record is kept without a
  // picture.
  if (DownloadFailed(answer)) {
    Log::Info(answer.errorText);
    co_return;
  }
  if (!answer.image) {
    Log::Warning("TEXTURE IS NULL");
    co_return;
  }
  if (index >= 0 && static_cast<size_t>(index) < sprites.size()) {
    sprites[static_cast<size_t>(index)] = SpriteFromTexture2D(answer.image);
  }
}

platform::SpriteRef Crosspromotion::SpriteFromTexture2D(const platform::SpriteRef& texture) {
  if (!texture) return nullptr;
  const platform::Sprite::Border& b = texture->border;
  // Without borders the same picture is shared; only a sliced one is copied, which leaves the
  // original's borders untouched for its other users.
  if (b.left == 0 && b.bottom == 0 && b.right == 0 && b.top == 0) return texture;
  // A sliced picture would keep its corners' size; the icon is shown whole, stretched.
  platform::Sprite whole = *texture;
  whole.border = {};
  return std::make_shared<const platform::Sprite>(std::move(whole));
}

void Crosspromotion::OpenURL(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= data.size()) {
    Log::Error("The promotion feed has no record " + std::to_string(index) + " to open");
    return;
  }
  const AppData& app = data[static_cast<size_t>(index)];
  const KestrelManager* manager = KestrelManager::Instance;
  // Without a manager the click is logged as in normal play. Test mode holds back only the event;
  // the link opens either way.
  if (!(manager && manager->testMode)) {
    engine().analytics().LogEvent("crosspromo_clicked", "app", app.name);
  }
  engine().device().OpenURL(app.link);
}

void Crosspromotion::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("feedServer", feedServer);
  // The request may already be gone or finished, and in both cases the address reads as empty.
  const std::shared_ptr<const platform::HttpRequest> inFlight = www.lock();
  v.Field(
      "www",
      inFlight && !inFlight->isDone() ? platform::AddressForLog(inFlight->url()) : std::string(),
      FieldFlags::NullWhenEmpty);
  v.Structured("data", [&] {
    nlohmann::json records = nlohmann::json::array();
    for (const AppData& app : data) {
      records.push_back({{"icon", app.icon}, {"link", app.link}, {"name", app.name}});
    }
    return records;
  });
  v.Field("sprites", sprites);
  v.Field("links", links);
  v.Field("names", names);
}

}  // namespace kestrel
