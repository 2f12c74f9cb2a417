// The file formats read and write float values bit for bit, and a denormal value must survive
// that like any other. Pool tasks (and some callers) compute with flush-to-zero and
// denormals-are-zero set, under which narrowing a parsed number or widening a value for
// printing turns a denormal into zero. This guard puts the calling thread into the default
// floating-point mode while it lives and restores the previous mode afterwards.
#pragma once

#include <cfenv>

namespace zandrel_vocrest_model::exact_floats {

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

}  // namespace zandrel_vocrest_model::exact_floats
