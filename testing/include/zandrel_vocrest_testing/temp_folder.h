// A fresh folder under the temporary folder for one test, removed with everything in it when
// the test is done. Made by mkdtemp, so it is new and this user's alone: a folder another run
// left behind (or another user made) under the same name is never taken for it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zandrel_vocrest_testing {

/// A new private folder "{prefix}-{running test}-XXXXXX" in `parent`, the temporary folder when
/// empty (the test's name only where one runs, cut to letters, digits, "-" and "_"). Throws
/// when none can be made.
inline std::filesystem::path fresh_folder(std::string_view prefix = "zandrel-vocrest-test",
                                          const std::filesystem::path& parent = {}) {
    std::string name(prefix);
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += '-';
        for (char c : std::string_view(test->name()).substr(0, 80))
            name += (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') ? c : '_';
    }
    std::string pattern = ((parent.empty() ? std::filesystem::temp_directory_path() : parent) / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

struct TempFolder {
    std::filesystem::path path;

    explicit TempFolder(std::string_view prefix = "zandrel-vocrest-test") : path(fresh_folder(prefix)) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace zandrel_vocrest_testing
