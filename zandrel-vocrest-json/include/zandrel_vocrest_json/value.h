// The generic JSON value: null, bool, exact 64-bit integers, double, string, array and
// object (keys kept in byte order). Command handlers, settings layers and wire messages build
// and read these; records convert to and from them (record.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zandrel_vocrest_json {

class Value;
struct Member;

/// The members of a JSON object, each key once, kept sorted by the bytes of the key.
/// A sorted vector: lookups are binary searches, iteration is in byte order.
class Object {
public:
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    Object() = default;
    Object(std::initializer_list<Member> members);

    /// Builds an object from members in any order; of a repeated key the last one stays.
    static Object from_members(std::vector<Member> members);

    std::size_t size() const;
    bool empty() const;

    /// The value under `key`, or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// The value under `key`, inserting null first when the key is new.
    Value& operator[](std::string_view key);
    /// Sets `key` to `value`, replacing an existing value.
    Value& insert_or_assign(std::string_view key, Value value);
    /// Removes `key`; returns whether it was there.
    bool erase(std::string_view key);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    friend bool operator==(const Object& a, const Object& b);

private:
    std::vector<Member> members_;
};

using Array = std::vector<Value>;

/// One JSON value. Numbers keep the kind they were written with: a non-negative integer is
/// held as u64, a negative integer as i64, anything with a fraction or exponent as double.
/// Built from C++ values: integers by sign (5 is u64, -5 is i64), `float` widened exactly
/// (0.1f becomes 0.10000000149011612), strings, `Array`, `Object`.
class Value {
public:
    enum class Kind { null, boolean, int64, uint64, float64, string, array, object };

    // The converting constructors are defined below Member: building the variant needs the
    // complete Object, and with it the complete Member.
    Value();
    Value(std::nullptr_t);
    Value(bool b);
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    Value(I number);
    Value(double number);
    Value(float number);
    Value(const char* text);
    Value(std::string text);
    Value(std::string_view text);
    Value(Array items);
    Value(Object members);

    // Copies and moves are defined in value.cpp: inlined variant moves make g++ 12 report
    // false "may be used uninitialized" warnings wherever values are built.
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    /// `Value::array({1, "x", nullptr})`
    static Value array(std::initializer_list<Value> items = {});
    /// `Value::object({{"a", 1}, {"b", "x"}})`; of a repeated key the last one stays.
    static Value object(std::initializer_list<Member> members = {});

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_number() const { return is_integer() || kind() == Kind::float64; }
    bool is_integer() const { return kind() == Kind::int64 || kind() == Kind::uint64; }
    bool is_i64() const { return kind() == Kind::int64; }
    bool is_u64() const { return kind() == Kind::uint64; }
    bool is_f64() const { return kind() == Kind::float64; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    /// The boolean; false for any other kind.
    bool as_bool() const;
    /// The number as i64: u64 saturates at the top, doubles go through the saturating
    /// conversion (NaN gives 0); 0 for non-numbers.
    std::int64_t as_i64() const;
    /// The number as u64: negative values give 0, doubles saturate; 0 for non-numbers.
    std::uint64_t as_u64() const;
    /// Any number as double (large integers round to nearest); 0.0 for non-numbers.
    double as_f64() const;
    /// The text; the empty string for other kinds.
    const std::string& as_string() const;
    /// The elements; an empty array for other kinds.
    const Array& as_array() const;
    /// The members; an empty object for other kinds.
    const Object& as_object() const;
    /// Mutable access; a value of another kind (null, typically) is replaced by an empty
    /// array, object or string first.
    Array& as_array();
    Object& as_object();
    std::string& as_string();

    /// Pointers to the held value, nullptr when the kind differs.
    const bool* if_bool() const { return std::get_if<bool>(&data_); }
    const std::int64_t* if_i64() const { return std::get_if<std::int64_t>(&data_); }
    const std::uint64_t* if_u64() const { return std::get_if<std::uint64_t>(&data_); }
    const double* if_f64() const { return std::get_if<double>(&data_); }
    const std::string* if_string() const { return std::get_if<std::string>(&data_); }
    const Array* if_array() const { return std::get_if<Array>(&data_); }
    const Object* if_object() const { return std::get_if<Object>(&data_); }
    Array* if_array() { return std::get_if<Array>(&data_); }
    Object* if_object() { return std::get_if<Object>(&data_); }

    /// Member lookup: nullptr when this is no object or lacks the key.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// Member access; a value that is no object becomes an empty one, a missing key is
    /// inserted as null.
    Value& operator[](std::string_view key);
    Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
    /// Read-only member access: a shared null for a missing key or a non-object.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }

    /// Element access: a shared null when out of range or not an array. To change an
    /// element, go through `as_array()[index]`.
    const Value& at(std::size_t index) const;
    /// Appends to an array (a value that is no array becomes an empty one first).
    void push_back(Value item);

    /// Elements of an array or members of an object; 0 otherwise.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    /// JSON equality: same kind and same value (a u64 never equals a double).
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object>
        data_;
};

/// One member of an object.
struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member&, const Member&) = default;
};

// Defined here, where Member is complete (clang needs that for the vector's size).
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
Value::Value(I number) {
    if constexpr (std::is_signed_v<I>) {
        if (number < 0)
            data_ = static_cast<std::int64_t>(number);
        else
            data_ = static_cast<std::uint64_t>(number);
    } else {
        data_ = static_cast<std::uint64_t>(number);
    }
}
inline Value::Value(double number) : data_(number) {}
inline Value::Value(float number) : data_(static_cast<double>(number)) {}
inline Value::Value(const char* text) : data_(std::string(text)) {}
inline Value::Value(std::string text) : data_(std::move(text)) {}
inline Value::Value(std::string_view text) : data_(std::string(text)) {}

/// Describes a value the way error messages show an unexpected one: "null",
/// "boolean `true`", "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& value);
/// "floating point `{}`" for a double.
std::string describe_float(double number);
/// "string \"...\"" with quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view text);

/// Shortest text that reads back to the same double, with ".0" after whole numbers and an
/// exponent ("1e21", "1.5e-7") for extreme magnitudes. Non-finite numbers give "null".
std::string format_f64(double number);
/// The same at 32-bit width: the shortest text that reads back to the same float ("0.1").
std::string format_f32(float number);
/// Appends the forms above to `out` (no allocation beyond the growth of `out`).
void append_f64(std::string& out, double number);
void append_f32(std::string& out, float number);

/// Nearest 32-bit float, ties to even; values beyond the 32-bit range become an infinity.
float narrow_to_f32(double number);

// ---- implementation ---------------------------------------------------------

inline Value::~Value() = default;

}  // namespace zandrel_vocrest_json
