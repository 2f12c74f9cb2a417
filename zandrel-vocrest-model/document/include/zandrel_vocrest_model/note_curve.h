// A note's per-frame curve (pitch or drift), shared between copies of the note until one of
// them changes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

/// A list of floats with copy-on-write sharing: the audio-derived curves of a note, which
/// analysis makes once and edits never change. Copying a note (an undo snapshot making a
/// source's notes private, a paste, a split) only shares its curves.
///
/// Reads like a `std::vector<float>`: the const calls never copy. The non-const calls
/// (`operator[]`, `begin`, `data`, `push_back`, `resize`, `edit`, ...) first make the values
/// private when another copy still shares them. Const calls may run on several threads at
/// once; a non-const call needs the curve to itself, as for any container.
class SharedCurve {
public:
    using value_type = float;
    using size_type = std::size_t;
    using const_iterator = const float*;
    using iterator = float*;

    SharedCurve() = default;
    SharedCurve(std::vector<float> values) { assign_vector(std::move(values)); }   // NOLINT: converts on purpose
    SharedCurve(std::initializer_list<float> values) : SharedCurve(std::vector<float>(values)) {}
    SharedCurve& operator=(std::vector<float> values) {
        assign_vector(std::move(values));
        return *this;
    }
    SharedCurve& operator=(std::initializer_list<float> values) { return *this = std::vector<float>(values); }

    // ---- reading (never copies) ----
    std::size_t size() const { return values_ ? values_->size() : 0; }
    bool empty() const { return size() == 0; }
    const float* data() const { return values_ ? values_->data() : nullptr; }
    const float* begin() const { return data(); }
    const float* end() const { return data() + size(); }
    float operator[](std::size_t index) const { return (*values_)[index]; }
    float front() const { return values_->front(); }
    float back() const { return values_->back(); }
    std::span<const float> span() const { return {data(), size()}; }
    operator std::span<const float>() const { return span(); }   // NOLINT: a view on purpose
    /// The values as a vector (empty when there are none).
    const std::vector<float>& vector() const;

    // ---- changing (makes the values private first) ----
    std::vector<float>& edit();
    float* data() { return edit().data(); }
    float* begin() { return edit().data(); }
    float* end() { return begin() + size(); }
    float& operator[](std::size_t index) { return edit()[index]; }
    void push_back(float value) { edit().push_back(value); }
    void resize(std::size_t count, float value = 0.0f) { edit().resize(count, value); }
    void assign(std::size_t count, float value) { edit().assign(count, value); }
    void reserve(std::size_t count) { edit().reserve(count); }
    void clear() { values_.reset(); }

    /// True when both curves share their values (no copy has been made since).
    bool shares_with(const SharedCurve& other) const { return values_ && values_ == other.values_; }

    /// The same stored values: element by element, a gap (NaN) the same as a gap, so that a
    /// curve equals its copy; shared values are equal without a look.
    friend bool operator==(const SharedCurve& a, const SharedCurve& b) {
        return a.values_ == b.values_ || zandrel_vocrest_math::numeric::same_values(a.span(), b.span());
    }

private:
    void assign_vector(std::vector<float> values) {
        if (values.empty()) values_.reset();
        else values_ = std::make_shared<std::vector<float>>(std::move(values));
    }
    std::shared_ptr<std::vector<float>> values_;
};

}  // namespace zandrel_vocrest_model

// ---- JSON form --------------------------------------------------------------

/// A curve reads and writes as a JSON array of numbers (the field's options, such as null
/// read as NaN, apply to the elements).
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::SharedCurve> {
    using Curve = zandrel_vocrest_model::SharedCurve;
    static Result<void> from_value(const Value& v, Curve& out, const FieldFlags& flags);
    static Result<void> from_text(TextReader& r, Curve& out, const FieldFlags& flags);
    static Value to_value(const Curve& curve, const FieldFlags& flags);
    static void write(TextWriter& w, const Curve& curve, const FieldFlags& flags);
    static Value schema(SchemaBuilder& b, const FieldFlags& flags);
};
