// The time service's answer, "date/time", as the server clock keeps and reads it.
#include <string>

#include "FuzzInput.h"
#include "telemetry/TimeManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel::TimeManager clock;
  if (clock.TakeAnswer(std::string(kestrel::fuzz::Text(data, size)))) {
    (void)clock.getCurrentDateNow();
  }
  return 0;
}
