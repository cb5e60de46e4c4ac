// Tests run once for every FX of the collection: the FX's name (without spaces) as the
// test's name, and the name, not the bytes, in test output. And what an FX keeps count of.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "platform/core/GameObject.h"

namespace kestrel {

inline void PrintTo(const FxEntry& entry, std::ostream* out) {
  *out << entry.name;
}

namespace testing {

inline auto EveryFX() {
  return ::testing::ValuesIn(FxCollection().begin(), FxCollection().end());
}

inline std::string FxTestName(const ::testing::TestParamInfo<FxEntry>& entry) {
  std::string name;
  for (char c : entry.param.name) {
    if (c != ' ') name += c;
  }
  return name;
}

// The count `what` that the pixel FX on `slot` keeps (PixelFX::Counts): a failure, and a
// count of nothing, when it keeps none of that name.
inline FxCount CountOf(const platform::GameObject& slot, std::string_view what) {
  if (const auto* fx = slot.GetComponent<PixelFX>()) {
    for (const FxCount& count : fx->Counts()) {
      if (count.what == what) return count;
    }
  }
  ADD_FAILURE() << slot.name << " keeps no count of " << what;
  return {what, 0, 0};
}

}  // namespace testing
}  // namespace kestrel
