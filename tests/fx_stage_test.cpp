// The stage that plays one FX headless says why it cannot write its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fx/effects/Collection.h"
#include "host/FxStage.h"

namespace kestrel {
namespace {

TEST(FxStageTest, APictureThatCannotBeWrittenIsAProblemNamingTheFile) {
  auto stage = host::FxStage::Open(FxCollection().front(), host::StageSetup{});
  ASSERT_TRUE(stage.ok()) << stage.problem();
  (*stage)->Step();
  // A file where the folder should be: neither the folder nor the picture can be made.
  const std::filesystem::path blocker =
      std::filesystem::path(::testing::TempDir()) / "kestrel-not-a-folder";
  std::ofstream(blocker) << "a file";
  const std::filesystem::path file = blocker / "fx_plasma.png";
  const platform::Result<void> written = (*stage)->WriteCentreSquare(file);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.problem().find(file.string()), std::string::npos) << written.problem();
  EXPECT_TRUE(std::filesystem::is_regular_file(blocker)) << "what was there is kept";
  std::filesystem::remove(blocker);
}

}  // namespace
}  // namespace kestrel
