// The preferences file as the file-backed store loads it at start: the bytes are the file.
// A bad file is set aside and a fresh one written, so the folder is emptied after each run.
#include <filesystem>

#include "FuzzInput.h"
#include "platform/services/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = kestrel::fuzz::ScratchFolder();
  const std::filesystem::path file = folder / "prefs.json";
  kestrel::fuzz::WriteFile(file, kestrel::fuzz::Text(data, size));
  {
    kestrel::platform::FilePreferences preferences(file);
    // What the app does first with a loaded file: the theme key, written when absent.
    if (!preferences.HasKey("DARK")) preferences.SetInt("DARK", 1);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove(entry.path());
  }
  return 0;
}
