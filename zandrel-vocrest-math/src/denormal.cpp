/*
 * Flushes denormals to zero on the calling thread while a guard lives: the constructor saves the
 * floating-point control register and sets the flush bits, and the destructor writes the saved
 * value back.
 */
#include "zandrel_vocrest_math/denormal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define ZANDREL_VOCREST_HAS_MXCSR 1
#endif

namespace zandrel_vocrest_math::denormal {

namespace {

#if defined(ZANDREL_VOCREST_HAS_MXCSR)
// Bit 15 flush-to-zero, bit 6 denormals-are-zero.
constexpr std::uint32_t flush_bits = 0x8040u;

void set_control_register(std::uint32_t value) noexcept { _mm_setcsr(value); }
#elif defined(__aarch64__)
// FPCR bit 24 (FZ) flushes denormals to zero on 64-bit ARM.
constexpr std::uint32_t flush_bits = 1u << 24;

void set_control_register(std::uint32_t value) noexcept {
    const std::uint64_t wide = value;
    asm volatile("msr fpcr, %0" : : "r"(wide));
}
#else
// On other processors the guard changes nothing.
constexpr std::uint32_t flush_bits = 0u;

void set_control_register(std::uint32_t) noexcept {}
#endif

}  // namespace

std::uint32_t control_register() noexcept {
#if defined(ZANDREL_VOCREST_HAS_MXCSR)
    return _mm_getcsr();
#elif defined(__aarch64__)
    std::uint64_t wide = 0;
    asm volatile("mrs %0, fpcr" : "=r"(wide));
    return static_cast<std::uint32_t>(wide);
#else
    return 0;
#endif
}

DenormalGuard::DenormalGuard() noexcept : saved_control_(control_register()) {
    // OR leaves rounding mode and exception masks as they were; a nested guard saves the bits
    // already set, so flushing stays on after it ends.
    set_control_register(saved_control_ | flush_bits);
}

DenormalGuard::~DenormalGuard() { set_control_register(saved_control_); }

}  // namespace zandrel_vocrest_math::denormal
