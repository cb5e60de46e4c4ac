// The promotion feed's answer, {"Items": [...]}, read into the promoted apps' records.
#include "FuzzInput.h"
#include "promo/AppData.h"
#include "promo/JsonHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kestrel::JsonHelper::FromJson<kestrel::AppData>(kestrel::fuzz::Text(data, size));
  return 0;
}
