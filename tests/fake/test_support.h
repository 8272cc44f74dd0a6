#pragma once

// Small helpers that several unit tests share.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "url/url.h"

namespace fake {

// A URL the test knows to be valid; a typo in a test's table shows as a failure, not a crash.
inline url::Url parsed(std::string_view text)
{
    auto url = url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(url::Url {});
}

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

inline void write_file(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}
