#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace guard_test {

constexpr char const* BUNDLE_ID = "chat.tenru.app";

// The name of the fallback folders: the bundle identifier and our user id.
inline std::string fallback_leaf() { return std::string(BUNDLE_ID) + "-" + std::to_string(::getuid()); }

// A temporary folder for one test, removed with all it holds.
class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "guard-XXXXXX").native();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Folder(Folder const&) = delete;
    Folder& operator=(Folder const&) = delete;
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    [[nodiscard]] std::filesystem::path make(std::filesystem::path const& name, mode_t mode) const
    {
        auto folder = m_path / name;
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), mode);
        return folder;
    }

private:
    std::filesystem::path m_path;
};

}
