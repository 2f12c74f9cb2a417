// A fresh folder under the temporary folder for one test, removed with everything in it when
// the test is done. Named after the process and the running test, so parallel tests never meet.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zandrel_vocrest_testing {

struct TempFolder {
    std::filesystem::path path;

    explicit TempFolder(std::string_view prefix = "zandrel-vocrest-test")
        : path(std::filesystem::temp_directory_path() /
               (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace zandrel_vocrest_testing
