#include "zandrel_vocrest_model/note_curve.h"

namespace zandrel_vocrest_model {

const std::vector<float>& SharedCurve::vector() const {
    static const std::vector<float> no_values;
    return values_ ? *values_ : no_values;
}

std::vector<float>& SharedCurve::edit() {
    if (!values_) {
        values_ = std::make_shared<std::vector<float>>();
    } else if (values_.use_count() > 1) {
        values_ = std::make_shared<std::vector<float>>(*values_);
    } else {
        // Sole owner: the last other holder's reads are done before this change.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *values_;
}

}  // namespace zandrel_vocrest_model
