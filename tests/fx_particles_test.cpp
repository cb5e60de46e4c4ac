// The particle FX give back what burns out or runs off: over ten minutes at full speed
// their pools never fill, so the show never stalls for want of room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_harness.h"
#include "fx/APPManager.h"
#include "fx/FxPlayback.h"
#include "fx_params.h"

namespace kestrel {
namespace {

using testing::AppHarness;

struct PoolCase {
  const char* fx;
  const char* what;  // the pool, as the FX counts it
};

TEST(FxParticlesTest, PoolsNeverFillOverTenMinutesAtTopSpeed) {
  const PoolCase cases[] = {{"Fireworks", "sparks"}, {"Rain on Glass", "drops"}};
  constexpr int kFrames = 10 * 60 * 60;
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(std::string(c.fx) + " " + c.what);
    AppHarness h;
    h.OpenGallery();
    h.Tap(c.fx);
    h.player().time = APPManager::kOffTime;
    h.Tap("StartButton");
    platform::GameObject* slot = h.Find(std::string("FX/") + c.fx);
    ASSERT_NE(slot, nullptr);
    slot->GetComponentInParent<FxPlayback>()->speed = 10;
    size_t most = 0;
    size_t capacity = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      h.Step();
      const FxCount pool = testing::CountOf(*slot, c.what);
      most = std::max(most, pool.count);
      capacity = pool.capacity;
    }
    EXPECT_TRUE(slot->activeSelf()) << "the FX stopped before ten minutes";
    EXPECT_GT(most, 0u);
    EXPECT_LT(most, capacity);
  }
}

}  // namespace
}  // namespace kestrel
