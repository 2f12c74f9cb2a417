/*
 * Reports the AVX2 loops as usable only when the processor has AVX2 and the resample library's
 * vector width is not portable; the processor is probed once, the width on each call.
 */
#include "zandrel_vocrest_render/vector_loops.h"

#include "zandrel_vocrest_math/resample.h"

namespace zandrel_vocrest_render {

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
const bool machine_has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool machine_has_avx2 = false;
#endif

}  // namespace

bool avx2_loops() {
    namespace zm = zandrel_vocrest_math::resample;
    return machine_has_avx2 && zm::vector_width() != zm::VectorWidth::portable;
}

}  // namespace zandrel_vocrest_render
