// libFuzzer entry for one target, chosen at build time (DT_FUZZ_TARGET).
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dt::fuzz::DT_FUZZ_TARGET(data, size);
  return 0;
}
