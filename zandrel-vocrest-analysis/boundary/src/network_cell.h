// A process-wide network settled once: by its first use (the built-in model) or, before that,
// by a model file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_analysis::detail {

template <typename Net>
class NetworkCell {
public:
    /// The network, settling the cell from `load_builtin` on first use; null when absent.
    template <typename Load>
    const Net* get(Load&& load_builtin) {
        std::lock_guard lock(mutex_);
        if (!settled_) {
            auto loaded = load_builtin();
            if (loaded) net_.emplace(std::move(*loaded));
            settled_ = true;
        }
        return net_ ? &*net_ : nullptr;
    }

    /// Installs `net` when the cell is not settled yet; false (and `net` dropped) otherwise.
    bool install(Net net) {
        std::lock_guard lock(mutex_);
        if (settled_) return false;
        net_.emplace(std::move(net));
        settled_ = true;
        return true;
    }

private:
    std::mutex mutex_;
    bool settled_ = false;
    std::optional<Net> net_;
};

}  // namespace zandrel_vocrest_analysis::detail
