// Per-context keyed memory: typed values kept between frames under 32-bit keys (widget ids
// or hashed texts), never saved. Reads take a shared lock, writes an exclusive one.
#pragma once

#include <any>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

namespace zandrel_vocrest_ui::toolkit {

using Id = std::uint32_t;

/// The key of a text ("zandrel-vocrest-palette"), the toolkit's string hash.
Id text_key(std::string_view text);
/// A key derived from a parent key and a text or a number.
Id derive_key(Id parent, std::string_view text);
Id derive_key(Id parent, std::uint64_t number);

/// Values of any copyable type under keys. A value read back as another type reads as
/// absent. GUI thread only in practice; the locks let helper threads read safely.
class Memory {
public:
    template <typename T>
    std::optional<T> get(Id key) const {
        std::shared_lock lock(mutex_);
        const auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return std::nullopt;
    }
    template <typename T>
    void insert_temp(Id key, T value) {
        std::unique_lock lock(mutex_);
        values_[key] = std::move(value);
    }
    void remove(Id key) {
        std::unique_lock lock(mutex_);
        values_.erase(key);
    }
    void clear() {
        std::unique_lock lock(mutex_);
        values_.clear();
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<Id, std::any> values_;
};

}  // namespace zandrel_vocrest_ui::toolkit
