#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace shell {

inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "받은 파일";
inline constexpr std::string_view DOWNLOAD_DONE_TITLE = "내려받기 완료";
// The web view writes a download under its final name with this suffix until the file is complete.
inline constexpr std::string_view PARTIAL_DOWNLOAD_SUFFIX = ".wkdownload";
// The file in the application-data folder that names our downloads still under way.
inline constexpr std::string_view DOWNLOADS_IN_PROGRESS_FILE = ".downloads-in-progress";
// The longest file name most file systems take, for a folder that cannot say its own.
inline constexpr std::size_t DEFAULT_NAME_MAX = 255;

// The download handler's own state, shared by both download events of the main web view.
struct DownloadHandler {
    platform::App* app { nullptr };
};

// The name a page or a URL gave, made into one plain file name: never empty, never "." or "..",
// without a path separator.
[[nodiscard]] std::string safe_download_name(std::string_view raw_name);
// The name with the number n (none for 0) in the form "{stem} ({n}){extension}", its stem cut at a UTF-8
// character boundary so that the whole name takes at most max_bytes. The extension is kept whole unless it
// leaves no room for a stem; then the name is cut as one. Where the name is not UTF-8 at the cut, it is cut
// at the byte limit itself; it is never cut down to nothing while max_bytes leaves room beside the number.
[[nodiscard]] std::string numbered_download_name(std::string_view name, std::uint64_t n, std::size_t max_bytes);
// The first name of the numbering that is free in the folder, for itself and for its partial file, made
// there as an empty file so that no one else can take it meanwhile. Absent when the folder takes no new file.
[[nodiscard]] std::optional<std::filesystem::path> reserve_download_path(std::filesystem::path const& folder, std::string const& name);

// A download is about to start: chooses and reserves its destination. Refused only when the folder takes
// no new file, so that nothing else is ever written to or removed under the name.
bool handle_download(DownloadHandler const&, platform::Window&, platform::DownloadRequest&);
// A download has ended: a successful one is announced. The web view asks nothing back.
void handle_download_finished(DownloadHandler const&, platform::Window&, platform::DownloadFinished const&);

// Gives the main web view its download handler. Downloads that an earlier run left unfinished are
// cleared away first.
void set_download_handlers(platform::WindowSettings&, platform::App&);
// The preview has no download handler of its own: its downloads keep the server's name and are not
// announced, but they take a free name by the same rule as the main window's.
void set_preview_download_naming(platform::WindowSettings&, platform::App&);

// Removes what downloads of an earlier run left half-written: only pairs that our record names, and only
// while the final name is still an empty file beside its partial file. Then the record is emptied.
void clean_interrupted_downloads(platform::App&);

}
