// The JSON value operations of settings layers: deep merge, the layer of a dotted path and
// the difference of two values.
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::tuning_settings {

using zandrel_vocrest_json::Member;
using zandrel_vocrest_json::Object;

// Merges in place: two objects combine member by member, and any other pairing, arrays and null
// included, replaces `base` whole. {"a": {"x": 1, "y": 2}} under {"a": {"x": 5}} becomes {"a":
// {"x": 5, "y": 2}}.
void merge_json(Value& base, const Value& overlay) {
    const Object* layer = overlay.if_object();
    Object* target = base.if_object();
    if (layer == nullptr || target == nullptr) {
        base = overlay;
        return;
    }
    for (const Member& member : *layer) {
        if (Value* existing = target->find(member.key))
            merge_json(*existing, member.value);
        else
            target->insert_or_assign(member.key, member.value);
    }
}

CmdResult<Value> layer_at(std::string_view path, Value value) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The bound is inclusive because a trailing dot leaves `start` equal to the size; that round
    // finds no dot, adds nothing and breaks. Empty pieces are skipped, so "a..b" reads as "a.b".
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? path.size() : dot;
        if (end > start) pieces.push_back(path.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.empty()) return invalid_args("settings: an empty path");
    // Wraps from the last piece outwards: "a.b" with 1 becomes {"b": 1}, then {"a": {"b": 1}}.
    for (std::size_t i = pieces.size(); i-- > 0;) {
        Object wrapper;
        wrapper.insert_or_assign(pieces[i], std::move(value));
        value = Value(std::move(wrapper));
    }
    return value;
}

std::optional<Value> diff_json(const Value& current, const Value& base) {
    const Object* now = current.if_object();
    const Object* before = base.if_object();
    if (now != nullptr && before != nullptr) {
        Object kept;
        // Only the members of `current` are walked, so a key that only `base` has leaves no trace
        // in the result.
        for (const Member& member : *now) {
            if (const Value* old = before->find(member.key)) {
                if (auto inner = diff_json(member.value, *old)) kept.insert_or_assign(member.key, std::move(*inner));
            } else {
                kept.insert_or_assign(member.key, member.value);
            }
        }
        if (kept.empty()) return std::nullopt;
        return Value(std::move(kept));
    }
    if (current == base) return std::nullopt;
    return current;
}

}  // namespace zandrel_vocrest_commands::tuning_settings
