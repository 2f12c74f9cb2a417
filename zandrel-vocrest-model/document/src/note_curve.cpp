/*
 * Holds a list of floats that several owners can share and that is duplicated only when one of
 * them is about to change it, together with its JSON form. Readers go through vector(), which
 * works without any storage; writers go through edit(), which first makes the storage exclusive.
 * Reading JSON fills a plain vector that is then moved into the curve.
 */
#include "zandrel_vocrest_model/note_curve.h"

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model {

const std::vector<float>& SharedCurve::vector() const {
    static const std::vector<float> no_values;
    return values_ ? *values_ : no_values;
}

// Use the returned reference at once: after the curve is shared again, a write through an old
// reference would show in the other holders too.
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

// ---- JSON form --------------------------------------------------------------

namespace zandrel_vocrest_json {

namespace {
using CurveValues = std::vector<float>;
}  // namespace

// The values are read into a local vector first, so a failed read leaves `out` as it was.
Result<void> Codec<zandrel_vocrest_model::SharedCurve>::from_value(const Value& v, zandrel_vocrest_model::SharedCurve& out, const FieldFlags& flags) {
    CurveValues values;
    auto read = Codec<CurveValues>::from_value(v, values, flags);
    if (!read) return read;
    out = std::move(values);
    return {};
}
Result<void> Codec<zandrel_vocrest_model::SharedCurve>::from_text(TextReader& r, zandrel_vocrest_model::SharedCurve& out, const FieldFlags& flags) {
    CurveValues values;
    auto read = Codec<CurveValues>::from_text(r, values, flags);
    if (!read) return read;
    out = std::move(values);
    return {};
}
Value Codec<zandrel_vocrest_model::SharedCurve>::to_value(const zandrel_vocrest_model::SharedCurve& curve, const FieldFlags& flags) { return Codec<CurveValues>::to_value(curve.vector(), flags); }
void Codec<zandrel_vocrest_model::SharedCurve>::write(TextWriter& w, const zandrel_vocrest_model::SharedCurve& curve, const FieldFlags& flags) {
    w.begin_array();
    for (float v : curve) Codec<float>::write(w, v, flags);
    w.end_array();
}
Value Codec<zandrel_vocrest_model::SharedCurve>::schema(SchemaBuilder& b, const FieldFlags& flags) { return Codec<CurveValues>::schema(b, flags); }

}  // namespace zandrel_vocrest_json
