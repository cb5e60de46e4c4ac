// A localization table as the app loads it: the bytes are assets/localization/de.json, and
// the English table beside it is the shipped one, which the load falls back to.
#include <filesystem>

#include "FuzzInput.h"
#include "platform/services/Localization.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrel::fuzz::WriteFile(kestrel::fuzz::ScratchFolder() / "en.json",
                           kestrel::fuzz::SourceFile("assets/localization/en.json"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = kestrel::fuzz::ScratchFolder();
  kestrel::fuzz::WriteFile(folder / "de.json", kestrel::fuzz::Text(data, size));
  const auto table = kestrel::platform::Localization::Load(folder, "German");
  (void)table.Text("Sound ON");
  return 0;
}
