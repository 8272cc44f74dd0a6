#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace platform::os {

// Reads one environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;

// The user's home folder: $HOME when it is an absolute path, else the password database's entry.
[[nodiscard]] std::optional<std::filesystem::path> home_folder(EnvironmentLookup const&);

// $XDG_DATA_HOME/<bundle id>, else <home>/.local/share/<bundle id>; absent without either.
[[nodiscard]] std::optional<std::filesystem::path> app_data_folder_for(std::string const& bundle_id,
    EnvironmentLookup const&, std::optional<std::filesystem::path> const& home);

// The download folder named by the text of a user-dirs.dirs file; absent when it names none.
[[nodiscard]] std::optional<std::filesystem::path> download_folder_in_user_dirs(std::string_view user_dirs,
    std::optional<std::filesystem::path> const& home);

// The folders of the desktop's conventions, read afresh on every call.
class XdgPaths final : public Paths {
public:
    explicit XdgPaths(std::string bundle_id, EnvironmentLookup = {});

    [[nodiscard]] std::optional<std::filesystem::path> app_data_dir() const override;
    // The XDG download folder, else <home>/Downloads; absent without a home.
    [[nodiscard]] std::optional<std::filesystem::path> download_dir() const override;
    // $TMPDIR when it is absolute, else /tmp.
    [[nodiscard]] std::filesystem::path temp_dir() const override;
    [[nodiscard]] StateFileStore const& state_files() const override;

private:
    std::string m_bundle_id;
    EnvironmentLookup m_environment;
};

}
