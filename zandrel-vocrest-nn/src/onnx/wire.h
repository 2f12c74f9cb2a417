// A reader of the protocol-buffer wire format, just enough to walk an ONNX model file.
// It never reads past its buffer: every malformed length or tag ends the walk with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zandrel_vocrest_nn::onnx::wire {

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

/// One field of a message: its number, its wire type and its payload.
struct Field {
    std::uint32_t number = 0;
    WireType type = WireType::varint;
    std::uint64_t scalar = 0;      // varint, fixed32 and fixed64 payloads
    std::string_view bytes;        // length-delimited payloads
};

/// Walks the fields of one message. After `next` returns false, `failed()` tells
/// whether the message ended cleanly or was malformed.
class Reader {
public:
    explicit Reader(std::string_view message) : data_(message) {}

    bool next(Field& field) {
        if (pos_ >= data_.size() || failed_) return false;
        std::uint64_t key = 0;
        if (!read_varint(key)) return fail();
        field.number = static_cast<std::uint32_t>(key >> 3);
        const auto type = static_cast<std::uint8_t>(key & 7u);
        if (field.number == 0) return fail();
        switch (type) {
        case 0:
            field.type = WireType::varint;
            if (!read_varint(field.scalar)) return fail();
            return true;
        case 1:
            field.type = WireType::fixed64;
            if (data_.size() - pos_ < 8) return fail();
            std::memcpy(&field.scalar, data_.data() + pos_, 8);
            pos_ += 8;
            return true;
        case 5: {
            field.type = WireType::fixed32;
            if (data_.size() - pos_ < 4) return fail();
            std::uint32_t v = 0;
            std::memcpy(&v, data_.data() + pos_, 4);
            field.scalar = v;
            pos_ += 4;
            return true;
        }
        case 2: {
            field.type = WireType::bytes;
            std::uint64_t length = 0;
            if (!read_varint(length)) return fail();
            if (length > data_.size() - pos_) return fail();
            field.bytes = data_.substr(pos_, static_cast<std::size_t>(length));
            pos_ += static_cast<std::size_t>(length);
            return true;
        }
        default:
            return fail();   // groups (3, 4) and reserved types are not used by ONNX
        }
    }

    bool failed() const { return failed_; }

    /// Reads one varint from a packed repeated field.
    bool read_varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= data_.size()) return false;
            const auto byte = static_cast<std::uint8_t>(data_[pos_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7fu) << shift;
            if ((byte & 0x80u) == 0) return true;
        }
        return false;
    }

    bool at_end() const { return pos_ >= data_.size(); }

private:
    bool fail() {
        failed_ = true;
        return false;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace zandrel_vocrest_nn::onnx::wire
