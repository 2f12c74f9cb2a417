// Whether the render's inner loops take their AVX2 forms. Each form does the portable loop's
// operations in the portable loop's order, so the results never depend on the choice.
#pragma once

namespace zandrel_vocrest_render {

/// True when the machine has AVX2 and the math library's vector width (which tests and
/// benchmarks lower to compare the forms) is above portable.
bool avx2_loops();

}  // namespace zandrel_vocrest_render
