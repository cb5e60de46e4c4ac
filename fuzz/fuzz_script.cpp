// Tour scripts (--script FILE) as the command line parses them.
#include "FuzzInput.h"
#include "cli/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kestrel::cli::ParseScript(kestrel::fuzz::Text(data, size), "tour.kes");
  return 0;
}
