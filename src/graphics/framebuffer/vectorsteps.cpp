#include "graphics/framebuffer/vectorsteps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__x86_64__) && defined(__SSE2__) && !defined(CGR_SCALAR)
#include <cpuid.h>

#include <cstring>
#endif

namespace graphics {
namespace {

#if defined(__x86_64__) && defined(__SSE2__) && !defined(CGR_SCALAR)
// Whether pext and pdep take a few cycles, as on every Intel processor with
// BMI2 and AMD's from family 19h (Zen 3) on; AMD's and Hygon's earlier
// families run them in microcode.
bool fastpext() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  char vendor[13] = {};
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  if (std::strcmp(vendor, "AuthenticAMD") != 0 && std::strcmp(vendor, "HygonGenuine") != 0) {
    return true;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  unsigned family = (eax >> 8) & 0xf;
  if (family == 0xf) family += (eax >> 20) & 0xff;
  return family >= 0x19;
}
#endif

}  // namespace

std::string_view vectorstepsname(VectorSteps steps) {
  switch (steps) {
    case VectorSteps::scalar:
      return "scalar";
    case VectorSteps::sse2:
      return "sse2";
    case VectorSteps::avx2:
      return "avx2";
    case VectorSteps::neon:
      return "neon";
  }
  return "scalar";
}

bool machinehas(VectorSteps steps) {
  switch (steps) {
    case VectorSteps::scalar:
      return true;
    case VectorSteps::sse2:
#if defined(__SSE2__) && !defined(CGR_SCALAR)
      return true;
#else
      return false;
#endif
    case VectorSteps::avx2:
#if defined(__x86_64__) && defined(__SSE2__) && !defined(CGR_SCALAR)
      // The AVX2 loops take BMI2's shifts and its pext and pdep, which
      // every AVX2 processor has, but AMD's before Zen 3 run the last two
      // in microcode, at tens to hundreds of cycles each: there the SSE2
      // steps are faster.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && fastpext();
#else
      return false;
#endif
    case VectorSteps::neon:
#if defined(CGR_VECTORSTEPS_NEON)
      return true;
#else
      return false;
#endif
  }
  return false;
}

VectorSteps widestvectorsteps() {
  VectorSteps widest = VectorSteps::scalar;
  for (const VectorSteps steps : allvectorsteps) {
    if (machinehas(steps)) widest = steps;
  }
  return widest;
}

std::optional<VectorSteps> vectorstepsnamed(const char* setting) {
  if (setting == nullptr) return std::nullopt;
  for (const VectorSteps steps : allvectorsteps) {
    if (vectorstepsname(steps) == setting && machinehas(steps)) return steps;
  }
  return std::nullopt;
}

VectorSteps plotvectorsteps() {
  static const VectorSteps chosen = [] {
    const char* setting = std::getenv("CGR_PLOT_TARGET");
    if (const auto named = vectorstepsnamed(setting)) return *named;
    const VectorSteps widest = widestvectorsteps();
    if (setting != nullptr && *setting != '\0') {
      const std::string message = "cgr: CGR_PLOT_TARGET=" + std::string(setting) +
                                  " names no steps this machine has: the plot takes " +
                                  std::string(vectorstepsname(widest)) + "\n";
      std::fputs(message.c_str(), stderr);
    }
    return widest;
  }();
  return chosen;
}

}  // namespace graphics
