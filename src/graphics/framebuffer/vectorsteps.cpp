#include "graphics/framebuffer/vectorsteps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace graphics {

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
      // The AVX2 loops take BMI2's shifts too, which every AVX2 processor has.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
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
