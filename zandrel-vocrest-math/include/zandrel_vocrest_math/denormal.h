// Flush-to-zero guard: while a guard lives, the calling thread's floating-point unit flushes
// denormal results and operands to zero, which keeps long decaying filters and reverb-like tails
// from slowing down by orders of magnitude.
#pragma once

#include <cfenv>
#include <cstdint>

namespace zandrel_vocrest_math::denormal {

/// Sets flush-to-zero and denormals-are-zero on the calling thread for its lifetime and restores
/// the previous control register when dropped, so guards nest when dropped in reverse order.
/// Per thread, takes no lock, never allocates: safe on the audio thread.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

    /// The control register as it was before the guard was made.
    std::uint32_t saved_control() const { return saved_control_; }

private:
    std::uint32_t saved_control_ = 0;
};

/// The opposite: puts the calling thread into the default floating-point mode while it lives
/// and restores the previous mode afterwards. The file formats read and write float values bit
/// for bit, and a denormal value must survive that like any other; pool tasks (and some
/// callers) compute with flush-to-zero and denormals-are-zero set, under which narrowing a
/// parsed number or widening a value for printing turns a denormal into zero.
class ExactFloats {
public:
    ExactFloats() noexcept {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~ExactFloats() { std::fesetenv(&saved_); }
    ExactFloats(const ExactFloats&) = delete;
    ExactFloats& operator=(const ExactFloats&) = delete;

private:
    std::fenv_t saved_{};
};

/// The floating-point mode of the thread that makes one, carried to work moved to another thread
/// (a side thread, a pool task, which computes with flush-to-zero), so that the work computes
/// there exactly as it would have where it came from.
class CallerFloats {
public:
    CallerFloats() noexcept { std::fegetenv(&mode_); }

    /// Puts the calling thread into the carried mode while it lives and restores the thread's
    /// own afterwards.
    class Scope {
    public:
        explicit Scope(const CallerFloats& carried) noexcept {
            std::fegetenv(&saved_);
            std::fesetenv(&carried.mode_);
        }
        ~Scope() { std::fesetenv(&saved_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::fenv_t saved_{};
    };

private:
    std::fenv_t mode_{};
};

/// The calling thread's floating-point control register (MXCSR on x86-64; 0 where the
/// platform has no supported equivalent).
std::uint32_t control_register() noexcept;

}  // namespace zandrel_vocrest_math::denormal
