// Tests run once for every FX of the collection: the FX's name (without spaces) as the
// test's name, and the name, not the bytes, in test output.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fx/effects/Collection.h"

namespace kestrel {

inline void PrintTo(const FxEntry& entry, std::ostream* out) { *out << entry.name; }

namespace testing {

inline auto EveryFX() { return ::testing::ValuesIn(FxCollection().begin(), FxCollection().end()); }

inline std::string FxTestName(const ::testing::TestParamInfo<FxEntry>& entry) {
  std::string name;
  for (char c : entry.param.name) {
    if (c != ' ') name += c;
  }
  return name;
}

}  // namespace testing
}  // namespace kestrel
