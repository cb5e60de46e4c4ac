// catalogue.json as the app loads it: its entries, packs and shops, checked against the
// app's sixteen FX.
#include "FuzzInput.h"
#include "model/AssetLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel::platform::AssetStore assets;
  (void)kestrel::LoadCatalogue(kestrel::fuzz::Text(data, size), "catalogue.json", 16, assets);
  return 0;
}
