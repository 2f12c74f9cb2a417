// Helpers shared by the JSON record tests: the error text of a read, without its position.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_testing {

/// The error text of reading `text` as a T, without its " at line L column C" suffix;
/// "(read)" when the read succeeds.
template <typename T>
std::string read_error(std::string_view text) {
    const auto read = zandrel_vocrest_json::read<T>(text);
    if (read) return "(read)";
    const std::string& message = read.error().message;
    return message.substr(0, message.rfind(" at line "));
}

/// The error text of reading `text` as a T through a generic value (the path of settings and
/// command arguments: no position); "(read)" when the read succeeds. A test failure when the
/// text is not JSON.
template <typename T>
std::string value_read_error(std::string_view text) {
    auto value = zandrel_vocrest_json::parse(text);
    EXPECT_TRUE(value) << text;
    if (!value) return "(not json)";
    auto read = zandrel_vocrest_json::from_value<T>(*value);
    return read ? "(read)" : read.error().message;
}

/// `text` read as a T through a generic value; a test failure, and T{}, when it does not read.
template <typename T>
T value_read_ok(std::string_view text) {
    auto value = zandrel_vocrest_json::parse(text);
    EXPECT_TRUE(value) << text;
    if (!value) return T{};
    auto read = zandrel_vocrest_json::from_value<T>(*value);
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message);
    return read ? *read : T{};
}

}  // namespace zandrel_vocrest_testing
