#include "main/downloads.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"
#include "main/states.h"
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

// A dot that opens the name starts no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name)
{
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0)
        return { name.substr(0, dot), name.substr(dot) };
    return { name, {} };
}

// The longest run of continuation bytes that one UTF-8 character carries after its lead byte.
constexpr std::size_t MAX_CONTINUATION_BYTES = 3;

// At most max_bytes of the text, never ending inside a UTF-8 sequence. A name need not be UTF-8: where
// the cut falls into a longer run of continuation bytes than a character has, no character is cut and
// the text is cut at the limit itself, so a name is never cut down to nothing.
std::string_view cut_at_character(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    auto is_continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    auto length = max_bytes;
    while (length > 0 && max_bytes - length < MAX_CONTINUATION_BYTES && is_continuation(length))
        --length;
    if (is_continuation(length))
        return text.substr(0, max_bytes);
    return text.substr(0, length);
}

std::size_t name_max_of(std::filesystem::path const& folder)
{
    errno = 0;
    auto limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        return DEFAULT_NAME_MAX;
    return static_cast<std::size_t>(limit);
}

std::filesystem::path partial_path_of(std::filesystem::path const& path)
{
    auto partial = path;
    partial += std::string(PARTIAL_DOWNLOAD_SUFFIX);
    return partial;
}

enum class Made {
    Yes,
    Taken,
    Failed,
};

// Made new and empty, or not at all: an entry of any kind under the name, even a dangling link, counts as taken.
Made make_empty_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? Made::Taken : Made::Failed;
    ::close(fd);
    return Made::Yes;
}

bool entry_present(std::filesystem::path const& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool is_empty_regular_file(std::filesystem::path const& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

bool is_plain_file(std::filesystem::path const& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The pair a download leaves when it never completed: the empty final file beside the partial one.
void remove_unfinished_pair(std::filesystem::path const& path)
{
    auto partial = partial_path_of(path);
    if (!is_empty_regular_file(path) || !is_plain_file(partial))
        return;
    // Best effort: what cannot be removed now stays as it was.
    (void)::unlink(partial.c_str());
    (void)::unlink(path.c_str());
}

// The record of our downloads under way: their destinations, each ended by a NUL (no path holds one, and a
// name from a page may hold a line feed).
std::optional<platform::StateFile> record_file(platform::App& app)
{
    return app.paths().state_file(DOWNLOADS_IN_PROGRESS_FILE);
}

std::vector<std::string> read_record(platform::StateFile const& record)
{
    std::vector<std::string> entries;
    auto text = record.read();
    if (!text)
        return entries;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\0', start);
        if (end == std::string::npos)
            break; // a torn last entry names nothing
        if (end > start)
            entries.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

void write_record(platform::StateFile const& record, std::vector<std::string> const& entries)
{
    std::string text;
    for (auto const& entry : entries) {
        text += entry;
        text += '\0';
    }
    // Best effort: without the record, a crash leaves the unfinished pair behind for the user to remove.
    (void)record.write(text);
}

void record_download_started(platform::App& app, std::filesystem::path const& destination)
{
    auto record = record_file(app);
    if (!record)
        return;
    auto entries = read_record(*record);
    entries.push_back(destination.string());
    write_record(*record, entries);
}

void record_download_ended(platform::App& app, std::filesystem::path const& destination)
{
    auto record = record_file(app);
    if (!record)
        return;
    auto entries = read_record(*record);
    auto found = std::find(entries.begin(), entries.end(), destination.string());
    if (found == entries.end())
        return;
    entries.erase(found);
    write_record(*record, entries);
}

// Chooses, reserves and records the destination for the name. Runs before the download starts. False when
// no name could be reserved: the download is then better not started, since the web view's clean-up after a
// failed write removes whatever file holds the name it was given.
bool choose_destination(platform::App& app, std::string const& name, platform::DownloadRequest& request)
{
    auto const& paths = app.paths();
    auto folder = paths.download_dir().value_or(paths.temp_dir());
    // A fresh home may not have its download folder yet; the names are reserved in it.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto reserved = reserve_download_path(folder, name);
    if (!reserved)
        return false;
    record_download_started(app, *reserved);
    request.destination = std::move(*reserved);
    request.destination_reserved = true;
    return true;
}

void end_download(platform::App& app, platform::DownloadFinished const& finished)
{
    if (finished.destination.empty())
        return;
    // A download that failed before the web view took over its reserved name leaves that empty file behind,
    // with or without a partial one; it is ours either way.
    if (!finished.success && is_empty_regular_file(finished.destination)) {
        (void)::unlink(partial_path_of(finished.destination).c_str());
        (void)::unlink(finished.destination.c_str());
    }
    record_download_ended(app, finished.destination);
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
    auto name = component ? base::replace_invalid_utf8(component->string()) : std::string(UNNAMED_FILE);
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
    auto name = trim_dots(base::trim_white_space(replaced));
    // With no separator left and no dot at either end, the name can be neither "." nor "..", so the
    // file always lands directly in the folder.
    if (name.empty())
        return std::string(FALLBACK_DOWNLOAD_NAME);
    return std::string(name);
}

std::string numbered_download_name(std::string_view name, std::uint64_t n, std::size_t max_bytes)
{
    std::string number = n == 0 ? std::string {} : " (" + std::to_string(n) + ")";
    auto [stem, extension] = split_extension(name);
    auto tail = number + std::string(extension);
    if (tail.size() < max_bytes) {
        auto kept = cut_at_character(stem, max_bytes - tail.size());
        if (!kept.empty())
            return std::string(kept) + tail;
    }
    // An extension too long to keep goes with the rest of the name.
    auto room = max_bytes > number.size() ? max_bytes - number.size() : 0;
    auto kept = cut_at_character(name, room);
    // Room for less than the first character still takes what fits, so the name is never empty.
    if (kept.empty())
        kept = name.substr(0, room);
    return std::string(kept) + number;
}

std::optional<std::filesystem::path> reserve_download_path(std::filesystem::path const& folder, std::string const& name)
{
    // The web view writes "<name>.wkdownload" first, so that name must fit too.
    auto name_max = name_max_of(folder);
    if (name_max <= PARTIAL_DOWNLOAD_SUFFIX.size())
        return std::nullopt;
    auto max_bytes = name_max - PARTIAL_DOWNLOAD_SUFFIX.size();
    for (std::uint64_t n = 0;; ++n) {
        auto candidate = folder / numbered_download_name(name, n, max_bytes);
        auto made = make_empty_file(candidate);
        if (made == Made::Failed)
            return std::nullopt;
        if (made == Made::Taken)
            continue;
        // Another program's partial file under our name would be written over and removed if we failed. It
        // is not made here: the web view would keep a backup copy of one that already exists.
        if (!entry_present(partial_path_of(candidate)))
            return candidate;
        (void)::unlink(candidate.c_str());
    }
}

bool handle_download(DownloadHandler const& handler, platform::Window&, platform::DownloadRequest& request)
{
    auto& app = *handler.app;
    // An announced name serves this download only, whatever its address.
    auto announced = app.states().state<PendingDownload>().file_name.take();
    auto name = safe_download_name(announced ? *announced : name_from_url(request.url));
    return choose_destination(app, name, request);
}

void handle_download_finished(DownloadHandler const& handler, platform::Window&, platform::DownloadFinished const& finished)
{
    end_download(*handler.app, finished);
    if (!finished.success)
        return;
    // Best effort: a notification that cannot be shown changes nothing about the saved file.
    (void)handler.app->notifications().show(std::string(DOWNLOAD_DONE_TITLE), download_done_body(finished.path));
}

void set_download_handlers(platform::WindowSettings& settings, platform::App& app)
{
    clean_interrupted_downloads(app);
    auto handler = std::make_shared<DownloadHandler const>(DownloadHandler { &app });
    settings.on_download = [handler](platform::Window& window, platform::DownloadRequest& request) {
        return handle_download(*handler, window, request);
    };
    settings.on_download_done = [handler](platform::Window& window, platform::DownloadFinished const& finished) {
        handle_download_finished(*handler, window, finished);
    };
}

void set_preview_download_naming(platform::WindowSettings& settings, platform::App& app)
{
    auto* owner = &app;
    settings.on_download = [owner](platform::Window&, platform::DownloadRequest& request) {
        return choose_destination(*owner, safe_download_name(request.suggested_name), request);
    };
    settings.on_download_done = [owner](platform::Window&, platform::DownloadFinished const& finished) {
        end_download(*owner, finished);
    };
}

void clean_interrupted_downloads(platform::App& app)
{
    auto record = record_file(app);
    if (!record)
        return;
    auto entries = read_record(*record);
    if (entries.empty())
        return;
    for (auto const& entry : entries)
        remove_unfinished_pair(entry);
    // No download of an earlier run goes on in this one.
    write_record(*record, {});
}

}
