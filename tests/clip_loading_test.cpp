// The app's clips are decoded on a worker thread at start: a clip file that makes its
// decoder fail in any way costs that clip alone, and the app starts and runs on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "ogg_fixture.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

TEST(ClipLoadingTest, AClipWhoseHeaderClaimsExabytesIsAnErrorAndTheAppRunsOn) {
  if (!test_ogg::HaveOggenc()) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
  std::string pattern = (fs::temp_directory_path() / "kestrel-clips-XXXXXX").string();
  const fs::path sounds = mkdtemp(pattern.data());
  std::vector<unsigned char> ogg = test_ogg::EncodeOgg(sounds, 8000, 80000);
  ASSERT_FALSE(ogg.empty());
  test_ogg::SetLastGranule(ogg, uint64_t{1} << 62);
  // The clip is found by its name; its format is told by its bytes.
  const fs::path pop = sounds / "pop.wav";
  std::ofstream(pop, std::ios::binary)
      .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));

  testing::AppHarness::Options options;
  options.soundsDir = sounds;
  {
    testing::AppHarness h(options);
    h.OpenGallery();
    EXPECT_TRUE(
        h.log().Contains(platform::LogLevel::Error,
                         "Audio clip pop: cannot load " + pop.string() +
                             ": the sound lasts 576460752303424 s, over the limit of 10 minutes"));
    EXPECT_EQ(h.app().State, "GALLERY") << "the app runs on without the clip";
  }
  fs::remove_all(sounds);
}

}  // namespace
}  // namespace kestrel
