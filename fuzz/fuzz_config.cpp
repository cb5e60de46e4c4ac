// config.json as the app loads it, its Shops_SO looked up in the shipped catalogue.
#include <cstdlib>
#include <map>
#include <string>

#include "FuzzInput.h"
#include "model/AssetLoader.h"

namespace {
kestrel::platform::AssetStore* assets = nullptr;
std::map<std::string, kestrel::ShopRef>* shops = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  assets = new kestrel::platform::AssetStore;
  auto loaded = kestrel::LoadCatalogue(kestrel::fuzz::SourceFile("assets/catalogue.json"),
                                       "catalogue.json", 16, *assets);
  // Without the shops every Shops_SO name is unknown and the deeper checks never run.
  if (!loaded) std::abort();
  shops = new std::map<std::string, kestrel::ShopRef>(std::move(*loaded));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kestrel::ParseConfig(kestrel::fuzz::Text(data, size), "config.json", *shops, *assets);
  return 0;
}
