#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace shell {

inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "받은 파일";
inline constexpr std::string_view DOWNLOAD_DONE_TITLE = "내려받기 완료";

// The download handler's own state, shared by both download events of the main web view.
struct DownloadHandler {
    platform::App* app { nullptr };
};

// The name a page or a URL gave, made into one plain file name: never empty, never "." or "..",
// without a path separator.
[[nodiscard]] std::string safe_download_name(std::string_view raw_name);
// The folder joined with the name, or with "{stem} ({n}){extension}" for the first n that is free.
[[nodiscard]] std::filesystem::path unique_download_path(std::filesystem::path const& folder, std::string const& name);

// A download is about to start: chooses its destination. Every download is allowed.
bool handle_download(DownloadHandler const&, platform::Window&, platform::DownloadRequest&);
// A download has ended: a successful one is announced. The answer means nothing.
bool handle_download(DownloadHandler const&, platform::Window&, platform::DownloadFinished const&);

// Gives the main web view its download handler.
void set_download_handlers(platform::WindowSettings&, platform::App&);

}
