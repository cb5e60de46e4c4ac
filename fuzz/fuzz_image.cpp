// Downloaded pictures (the promoted apps' icons) as the HTTP client decodes them: PNG or
// JPEG, refused from the header when larger than the client's limit.
#include "FuzzInput.h"
#include "platform/net/Http.h"
#include "platform/services/PngFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kestrel::platform::DecodeImage(kestrel::fuzz::Text(data, size), "icon.png",
                                       kestrel::platform::kMaxImageSide);
  return 0;
}
