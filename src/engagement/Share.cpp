#include "engagement/Share.h"

#include <string>

#include "app/KestrelManager.h"
#include "platform/core/Engine.h"
#include "platform/services/Analytics.h"
#include "platform/services/Device.h"
#include "platform/services/ShareSheet.h"

namespace kestrel {

void Share::ShareButton() {
  StartCoroutine(TakeSSAndShare());
}

platform::Routine Share::TakeSSAndShare() {
  co_await platform::EndOfFrame{};
  // Read anew at every share: the configuration is the application manager's.
  const KestrelManager* manager = KestrelManager::Instance;
  const KestrelConfig* config = manager ? manager->kestrelConfig.get() : nullptr;
  const std::string text = config ? config->share_text_link : std::string();
  engine().share().Share(engine().device().ProductName(), text);
  // Whatever the user then does with the sheet, or if it could not be shown at all.
  engine().analytics().LogEvent("ShareButton", "Share", "share");
}

}  // namespace kestrel
