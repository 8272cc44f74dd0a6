#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/app.h"
#include "platform/state_file.h"
#include "url/url.h"

namespace shell {

inline constexpr std::string_view APP_ENTRY_PATH = "/app";

// "https://" + the cloud's apex host + "/app".
[[nodiscard]] std::string const& cloud_app_url();
[[nodiscard]] url::Url cloud_app_url_parsed();
// The origin joined with APP_ENTRY_PATH.
[[nodiscard]] url::Url app_entry_url(url::Url const& origin);

[[nodiscard]] base::Result<url::Url, std::string> normalize_server_url(std::string_view input);
// The file "server" in the application-data folder; absent without the folder.
[[nodiscard]] std::optional<platform::StateFile> server_file(platform::App&);
// The start-up read-back: silent on every failure. Sets CustomServer and grants the origin on success.
std::optional<url::Url> restore_saved_server(platform::App&);
[[nodiscard]] url::Url reload_target(platform::App&, platform::Window& main_window);

void set_server(platform::PageCall&);
void get_server(platform::PageCall&);
void clear_server(platform::PageCall&);

}
