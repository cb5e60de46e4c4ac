// settings.json (or the file --settings names) as the app loads it.
#include "FuzzInput.h"
#include "model/AssetLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kestrel::ParseSettings(kestrel::fuzz::Text(data, size), "settings.json");
  return 0;
}
