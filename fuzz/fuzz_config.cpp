// config.json as the app loads it, its Shops_SO looked up in the shipped catalogue.
#include <cstdlib>
#include <map>
#include <string>

#include "FuzzInput.h"
#include "model/AssetLoader.h"

namespace {
std::map<std::string, kestrel::ShopRef>* shops = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrel::platform::AssetStore catalogueAssets;
  auto loaded = kestrel::LoadCatalogue(kestrel::fuzz::SourceFile("assets/catalogue.json"),
                                       "catalogue.json", 16, catalogueAssets);
  // Without the shops every Shops_SO name is unknown and the deeper checks never run.
  if (!loaded) std::abort();
  shops = new std::map<std::string, kestrel::ShopRef>(std::move(*loaded));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A store of its own for each run, so that the names the runs make up do not pile up.
  kestrel::platform::AssetStore runAssets;
  (void)kestrel::ParseConfig(kestrel::fuzz::Text(data, size), "config.json", *shops, runAssets);
  return 0;
}
