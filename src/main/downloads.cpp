#include "main/downloads.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "main/states.h"
#include "main/white_space.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace shell {

namespace {

constexpr std::string_view REPLACED_CHARACTERS = "\"*/:<>?\\|";
constexpr std::string_view UNNAMED_FILE = "파일";
constexpr std::string_view DOWNLOAD_DONE_SUFFIX = " — 다운로드 폴더에 저장했어요";

std::string_view trim_dots(std::string_view text)
{
    while (text.starts_with('.'))
        text.remove_prefix(1);
    while (text.ends_with('.'))
        text.remove_suffix(1);
    return text;
}

// The name from the download's address, exactly as the address writes it; empty when it has no path
// segments (data and blob addresses) or does not parse.
std::string name_from_url(std::string const& text)
{
    auto url = url::parse(text);
    if (!url)
        return {};
    return url->last_path_segment().value_or(std::string {});
}

bool entry_exists(std::filesystem::path const& path)
{
    // An entry that cannot be looked up counts as free; the error itself tells nothing more.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The last named component of the path, if any.
std::optional<std::filesystem::path> last_component(std::filesystem::path const& path)
{
    std::optional<std::filesystem::path> last;
    for (auto const& part : path.relative_path()) {
        if (!part.empty())
            last = part;
    }
    return last;
}

// "{name} — 다운로드 폴더에 저장했어요" for the saved file; the same words when it went elsewhere.
std::string download_done_body(std::optional<std::filesystem::path> const& saved_path)
{
    auto component = saved_path ? last_component(*saved_path) : std::nullopt;
    auto name = component ? url::replace_invalid_utf8(component->string()) : std::string(UNNAMED_FILE);
    return name + std::string(DOWNLOAD_DONE_SUFFIX);
}

}

std::string safe_download_name(std::string_view raw_name)
{
    std::string replaced(raw_name);
    for (auto& c : replaced) {
        // A NUL cannot stand in a file name: the system would cut the path there, and a name that is
        // only NULs would name the folder itself, which always exists.
        if (REPLACED_CHARACTERS.find(c) != std::string_view::npos || c == '\0')
            c = '_';
    }
    // Blanks that the dots kept covered stay: the text is trimmed only once, before the dots go.
    auto name = trim_dots(trim_white_space(replaced));
    // With no separator left and no dot at either end, the name can be neither "." nor "..", so the
    // file always lands directly in the folder.
    if (name.empty())
        return std::string(FALLBACK_DOWNLOAD_NAME);
    return std::string(name);
}

std::filesystem::path unique_download_path(std::filesystem::path const& folder, std::string const& name)
{
    auto candidate = folder / name;
    if (!entry_exists(candidate))
        return candidate;
    // A dot that opens the name starts no extension.
    std::string_view stem = name;
    std::string_view extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = std::string_view(name).substr(0, dot);
        extension = std::string_view(name).substr(dot);
    }
    for (std::uint64_t n = 1;; ++n) {
        candidate = folder / (std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension));
        if (!entry_exists(candidate))
            return candidate;
    }
}

bool handle_download(DownloadHandler const& handler, platform::Window&, platform::DownloadRequest& request)
{
    auto& app = *handler.app;
    // An announced name serves this download only, whatever its address.
    auto announced = app.states().state<PendingDownload>().file_name.take();
    auto name = safe_download_name(announced ? *announced : name_from_url(request.url));
    // The folder is not made here; the web view's side makes it when the file is written.
    auto const& paths = app.paths();
    auto folder = paths.download_dir().value_or(paths.temp_dir());
    request.destination = unique_download_path(folder, name);
    return true;
}

bool handle_download(DownloadHandler const& handler, platform::Window&, platform::DownloadFinished const& finished)
{
    if (!finished.success)
        return true;
    // Best effort: a notification that cannot be shown changes nothing about the saved file.
    (void)handler.app->notifications().show(std::string(DOWNLOAD_DONE_TITLE), download_done_body(finished.path));
    return true;
}

void set_download_handlers(platform::WindowSettings& settings, platform::App& app)
{
    auto handler = std::make_shared<DownloadHandler const>(DownloadHandler { &app });
    settings.on_download = [handler](platform::Window& window, platform::DownloadRequest& request) {
        return handle_download(*handler, window, request);
    };
    settings.on_download_done = [handler](platform::Window& window, platform::DownloadFinished const& finished) {
        // The web view asks nothing back once a download has ended.
        (void)handle_download(*handler, window, finished);
    };
}

}
