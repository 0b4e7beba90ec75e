// Which of the machine's vector units the plot's loops take: the fast loop
// (chaos/fastloop.h) and the stores of its points (graphics' putpixels).
//
// The build may hold loops for wider units than it may assume: the AVX2
// ones are compiled for AVX2 alone, function by function, and taken only
// where the processor says it has it. The choice is made once, the first
// time it is asked for, from what the processor has, or from the setting
// CGR_PLOT_TARGET, so that tests and comparisons can run the narrower loops
// on a wider machine: scalar, sse2, avx2 or neon. A name the build or the
// machine lacks, or none, is the widest the machine has.
#pragma once

#include <optional>
#include <string_view>

// NEON is on every arm64 processor: a (little-endian) arm64 build has the
// NEON loops and takes them with no question to the processor. On armhf it
// is not, and the loops there stay scalar.
#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(CGR_SCALAR)
#define CGR_VECTORSTEPS_NEON 1
#endif

namespace graphics {

enum class VectorSteps {
  scalar,  // plain words of 64 bits, on every machine
  sse2,    // 128 bits, on every x86-64
  avx2,    // 256 bits, where the processor has AVX2
  neon,    // 128 bits, on every arm64
};

inline constexpr VectorSteps allvectorsteps[] = {VectorSteps::scalar, VectorSteps::sse2,
                                                 VectorSteps::avx2, VectorSteps::neon};

// The name CGR_PLOT_TARGET gives it.
std::string_view vectorstepsname(VectorSteps steps);

// Whether this build has the steps' loops and this machine runs them.
bool machinehas(VectorSteps steps);

// The widest steps the machine has.
VectorSteps widestvectorsteps();

// The steps a setting names (CGR_PLOT_TARGET's value; null when unset):
// nothing when it names none of them, or steps the machine lacks.
std::optional<VectorSteps> vectorstepsnamed(const char* setting);

// The steps the plot takes: chosen once, from CGR_PLOT_TARGET where it names
// steps the machine has, else the widest. A setting that names none is told
// on standard error, once.
VectorSteps plotvectorsteps();

}  // namespace graphics
