// A libFuzzer target: CGR_FUZZ_CHECK names the check of checks.h it runs.
// A check that finds a fault says what it was and aborts, which the fuzzer
// keeps as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzzcheck::CGR_FUZZ_CHECK(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz check failed: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
