#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "main/downloads.h"
#include "main/states.h"

namespace {

namespace fs = std::filesystem;

class Downloads : public ::testing::Test {
protected:
    Downloads()
    {
        app.paths().set_root(folder.path());
        app.states().manage(std::make_shared<shell::PendingDownload>());
        main = app.add_window("main");
        shell::set_download_handlers(settings, app);
    }

    fs::path downloads() const { return folder.path() / "Downloads"; }

    void announce(std::string name) { app.states().state<shell::PendingDownload>().file_name.set(std::move(name)); }

    // Asks where the download goes, as the web view does; returns the chosen destination.
    fs::path request(std::string url = "https://tenru.example/files/opaque-id")
    {
        platform::DownloadRequest request { std::move(url), "/elsewhere/suggested.bin", "suggested.bin" };
        EXPECT_TRUE(settings.on_download(*main, request));
        return request.destination;
    }

    // Leaves a file where a download would have written it.
    void create(fs::path const& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "saved";
    }

    fs::path request_announced(std::string name)
    {
        announce(std::move(name));
        return request();
    }

    static std::string read(fs::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    void finish(std::optional<fs::path> path, bool success = true)
    {
        settings.on_download_done(*main, platform::DownloadFinished { "https://tenru.example/f", path, success, path.value_or(fs::path {}) });
    }

    fake::TemporaryFolder folder;
    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
    platform::WindowSettings settings;
};

TEST(DownloadName, is_one_safe_file_name)
{
    struct Case {
        std::string_view raw;
        std::string_view expected;
    };
    Case const cases[] {
        { "report.pdf", "report.pdf" },
        { "보고서 2026.pdf", "보고서 2026.pdf" },
        { "a:b/c?.txt", "a_b_c_.txt" },
        { "\"*/:<>?\\|", "_________" },
        { " ..notes.txt.. ", "notes.txt" },
        // The blanks under the dots are not trimmed away.
        { ". x .", " x " },
        { ". . ", " " },
        { "\t\r\nnotes\v\f", "notes" },
        // Non-ASCII white space: ideographic space, no-break space, line separator.
        { "\xE3\x80\x80report.pdf\xC2\xA0\xE2\x80\xA8", "report.pdf" },
        // A zero-width space is not white space, and control characters inside the name stay.
        { "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B" },
        { "a\x01" "b", "a\x01" "b" },
        { "", shell::FALLBACK_DOWNLOAD_NAME },
        { ".", shell::FALLBACK_DOWNLOAD_NAME },
        { "..", shell::FALLBACK_DOWNLOAD_NAME },
        { " ... ", shell::FALLBACK_DOWNLOAD_NAME },
        { " \t ", shell::FALLBACK_DOWNLOAD_NAME },
        // Names that try to leave the folder keep their dots only between separators turned into "_".
        { "../../.bashrc", "_.._.bashrc" },
        { "..\\..\\x", "_.._x" },
        { "/etc/passwd", "_etc_passwd" },
        // A NUL would cut the path short; a name of NULs alone would name the folder itself.
        { std::string_view("\0", 1), "_" },
        { std::string_view("a\0.txt", 6), "a_.txt" },
    };
    fs::path const folder = "/home/someone/Downloads";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.raw);
        auto name = shell::safe_download_name(c.raw);
        EXPECT_EQ(name, c.expected);
        // Whatever the page sent, the file is a direct child of the folder.
        auto path = folder / name;
        EXPECT_EQ(path.parent_path(), folder);
        EXPECT_EQ(path.filename().string(), name);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
    }
}

TEST_F(Downloads, an_announced_name_is_numbered_while_taken)
{
    for (std::string_view expected : { "report.pdf", "report (1).pdf", "report (2).pdf" }) {
        announce("report.pdf");
        auto destination = request();
        EXPECT_EQ(destination, downloads() / expected);
        create(destination);
    }
}

TEST_F(Downloads, the_name_is_split_at_its_last_dot_for_numbering)
{
    struct Case {
        std::string_view existing;
        std::string_view expected;
    };
    Case const cases[] {
        { "archive.tar.gz", "archive.tar (1).gz" },
        { "README", "README (1)" },
        { "노트 v1.2.txt", "노트 v1.2 (1).txt" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.existing);
        create(downloads() / c.existing);
        announce(std::string(c.existing));
        EXPECT_EQ(request(), downloads() / c.expected);
    }
    // A dot that opens the name starts no extension (only reachable through the numbering itself).
    create(downloads() / ".profile");
    EXPECT_EQ(shell::reserve_download_path(downloads(), ".profile"), downloads() / ".profile (1)");
}

TEST_F(Downloads, without_an_announced_name_the_url_names_the_file_as_written)
{
    struct Case {
        std::string_view url;
        std::string_view expected;
    };
    Case const cases[] {
        // Percent escapes are not decoded.
        { "http://127.0.0.1:8899/files/a%20b.txt", "a%20b.txt" },
        // The parser resolves an escaped double dot; an escaped slash is no separator.
        { "https://tenru.example/f/%2E%2E", shell::FALLBACK_DOWNLOAD_NAME },
        { "https://tenru.example/f/..%2F..%2Fetc", "%2F..%2Fetc" },
        { "https://tenru.example/f/report.pdf?download=1#top", "report.pdf" },
        { "https://tenru.example/files/", shell::FALLBACK_DOWNLOAD_NAME },
        { "https://tenru.example", shell::FALLBACK_DOWNLOAD_NAME },
        { "data:text/plain,hello", shell::FALLBACK_DOWNLOAD_NAME },
        { "blob:https://tenru.example/4b1c-9a", shell::FALLBACK_DOWNLOAD_NAME },
        { "not a url", shell::FALLBACK_DOWNLOAD_NAME },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(request(std::string(c.url)), downloads() / c.expected);
        // Each request reserves its name; the next case starts from an empty folder.
        fs::remove_all(downloads());
    }
    create(downloads() / shell::FALLBACK_DOWNLOAD_NAME);
    EXPECT_EQ(request("data:text/plain,hello"), downloads() / "받은 파일 (1)");
}

TEST_F(Downloads, an_announced_name_serves_the_next_download_only)
{
    announce("first.pdf");
    announce("second.pdf");
    EXPECT_EQ(request("https://tenru.example/files/from-url.pdf"), downloads() / "second.pdf");
    EXPECT_EQ(app.states().state<shell::PendingDownload>().file_name.get(), std::nullopt);
    EXPECT_EQ(request("https://tenru.example/files/from-url.pdf"), downloads() / "from-url.pdf");
    // An empty announcement is still the page's choice: the URL does not stand in for it.
    announce("");
    EXPECT_EQ(request("https://tenru.example/files/from-url.pdf"), downloads() / shell::FALLBACK_DOWNLOAD_NAME);
}

// Kept as written, a NUL would end the path at the folder, which exists for every number tried.
TEST_F(Downloads, a_name_of_nuls_never_names_the_folder_itself)
{
    create(downloads() / "other.txt");
    announce(std::string("\0\0", 2));
    EXPECT_EQ(request(), downloads() / "__");
}

TEST_F(Downloads, the_temporary_folder_stands_in_when_there_is_no_download_folder)
{
    EXPECT_EQ(request("https://tenru.example/a.txt"), downloads() / "a.txt");
    app.paths().set_download_dir(std::nullopt);
    EXPECT_EQ(request("https://tenru.example/a.txt"), folder.path() / "tmp" / "a.txt");
}

TEST_F(Downloads, a_finished_download_is_announced_with_the_saved_name)
{
    struct Case {
        std::optional<fs::path> path;
        std::string_view shown;
    };
    Case const cases[] {
        { downloads() / "report (1).pdf", "report (1).pdf" },
        // Bytes that are not UTF-8 are shown as replacement characters.
        { downloads() / "a\xFF" "b\xE2\x82.txt", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD.txt" },
        { std::nullopt, "파일" },
        { fs::path("/"), "파일" },
    };
    std::vector<fake::FakeNotifications::Shown> expected;
    for (auto const& c : cases) {
        finish(c.path);
        expected.push_back({ "내려받기 완료", std::string(c.shown) + " — 다운로드 폴더에 저장했어요" });
    }
    EXPECT_EQ(app.notifications().shown(), expected);
}

TEST_F(Downloads, a_failed_download_or_notification_shows_nothing_and_is_not_an_error)
{
    finish(downloads() / "report.pdf", false);
    EXPECT_TRUE(app.notifications().shown().empty());
    app.notifications().set_result(false);
    shell::DownloadHandler handler { &app };
    shell::handle_download_finished(handler, *main, platform::DownloadFinished { "https://tenru.example/f", downloads() / "x", true, downloads() / "x" });
    EXPECT_EQ(app.notifications().shown().size(), 1u);
}

bool is_whole_utf8(std::string_view text)
{
    // No sequence is cut: the text does not end inside one.
    std::size_t i = text.size();
    std::size_t continuation = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0)
        return continuation == 0;
    auto lead = static_cast<unsigned char>(text[i - 1]);
    std::size_t expected = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    return continuation == expected;
}

std::string repeat(std::string_view text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(DownloadName, a_name_too_long_is_cut_in_its_stem_to_the_byte_limit)
{
    struct Case {
        std::string name;
        std::uint64_t n;
        std::size_t max_bytes;
        std::string expected;
    };
    auto const hangul = repeat("가", 100) + ".txt"; // 304 bytes
    Case const cases[] {
        { "report.pdf", 0, 244, "report.pdf" },
        { "report.pdf", 2, 244, "report (2).pdf" },
        // Exactly at the limit nothing is cut; one byte over, one goes.
        { repeat("a", 240) + ".pdf", 0, 244, repeat("a", 240) + ".pdf" },
        { repeat("a", 241) + ".pdf", 0, 244, repeat("a", 240) + ".pdf" },
        // The number takes its room from the stem, not from the extension.
        { repeat("a", 300) + ".pdf", 1, 244, repeat("a", 236) + " (1).pdf" },
        { repeat("a", 300) + ".pdf", 10, 244, repeat("a", 235) + " (10).pdf" },
        // 240 bytes hold 80 syllables exactly; with " (1)" only 236 are left, which end inside the 79th.
        { hangul, 0, 244, repeat("가", 80) + ".txt" },
        { hangul, 1, 244, repeat("가", 78) + " (1).txt" },
        // A four-byte character is kept whole or not at all.
        { repeat("\xF0\x9F\x98\x80", 10) + ".png", 0, 14, repeat("\xF0\x9F\x98\x80", 2) + ".png" },
        { repeat("\xF0\x9F\x98\x80", 10) + ".png", 0, 11, "\xF0\x9F\x98\x80.png" },
        // Without an extension the whole name is the stem.
        { repeat("b", 300), 0, 244, repeat("b", 244) },
        { repeat("b", 300), 3, 244, repeat("b", 240) + " (3)" },
        // An extension that leaves no room for a stem is cut with the rest of the name.
        { "a." + repeat("x", 300), 0, 244, "a." + repeat("x", 242) },
        { "a." + repeat("x", 300), 1, 244, "a." + repeat("x", 238) + " (1)" },
        // The last dot splits, so only the last extension is kept.
        { repeat("c", 250) + ".tar.gz", 0, 244, repeat("c", 241) + ".gz" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.size() << " bytes, n=" << c.n << ", limit " << c.max_bytes);
        auto name = shell::numbered_download_name(c.name, c.n, c.max_bytes);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), c.max_bytes);
        EXPECT_TRUE(is_whole_utf8(name.substr(0, name.find(" ("))));
    }
}

TEST(DownloadName, a_name_that_is_not_utf8_is_cut_at_the_byte_limit_and_never_to_nothing)
{
    struct Case {
        std::string name;
        std::uint64_t n;
        std::size_t max_bytes;
        std::string expected;
    };
    auto const stray = repeat("\x80", 300);
    Case const cases[] {
        // Continuation bytes alone: no character boundary to step back to.
        { stray, 0, 244, repeat("\x80", 244) },
        { stray, 2, 244, repeat("\x80", 240) + " (2)" },
        { stray + ".txt", 0, 244, repeat("\x80", 240) + ".txt" },
        { "a" + stray, 0, 244, "a" + repeat("\x80", 243) },
        // A lead byte further back than one character reaches does not start the character at the cut.
        { "\xE0" + stray, 0, 244, "\xE0" + repeat("\x80", 243) },
        // Within reach it does: a whole sequence is still kept whole or not at all.
        { repeat("a", 241) + "\xF0\x9F\x98\x80", 0, 244, repeat("a", 241) },
        // Room for less than one character still gives a name.
        { "\xEA\xB0\x80", 0, 2, "\xEA\xB0" },
        { "\xEA\xB0\x80.txt", 1, 6, "\xEA\xB0 (1)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.size() << " bytes, n=" << c.n << ", limit " << c.max_bytes);
        auto name = shell::numbered_download_name(c.name, c.n, c.max_bytes);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), c.max_bytes);
    }
}

TEST_F(Downloads, a_long_name_of_stray_utf8_bytes_is_saved_under_a_name_of_its_own)
{
    auto first = request_announced(repeat("\xBF", 400));
    auto second = request_announced(repeat("\xBF", 400));
    EXPECT_EQ(first.parent_path(), downloads());
    EXPECT_TRUE(first.filename().string().starts_with("\xBF"));
    EXPECT_TRUE(second.filename().string().ends_with("\xBF (1)"));
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_TRUE(fs::is_regular_file(second));
}

TEST_F(Downloads, a_long_korean_name_fits_with_the_partial_suffix_and_is_numbered_after_shortening)
{
    // 301 bytes: 99 syllables and ".pdf"; the file system of the folder takes fewer.
    auto const name = repeat("가", 99) + ".pdf";
    fs::create_directories(downloads());
    auto name_max = static_cast<std::size_t>(::pathconf(downloads().c_str(), _PC_NAME_MAX));
    ASSERT_LT(name_max, name.size() + shell::PARTIAL_DOWNLOAD_SUFFIX.size());
    auto max_bytes = name_max - shell::PARTIAL_DOWNLOAD_SUFFIX.size();
    auto first = request_announced(name);
    auto second = request_announced(name);
    EXPECT_EQ(first, downloads() / shell::numbered_download_name(name, 0, max_bytes));
    EXPECT_EQ(second, downloads() / shell::numbered_download_name(name, 1, max_bytes));
    EXPECT_TRUE(second.filename().string().ends_with(" (1).pdf"));
    for (auto const& destination : { first, second }) {
        auto file_name = destination.filename().string();
        SCOPED_TRACE(file_name);
        EXPECT_LE(file_name.size() + shell::PARTIAL_DOWNLOAD_SUFFIX.size(), name_max);
        EXPECT_TRUE(file_name.ends_with(".pdf"));
        EXPECT_TRUE(file_name.starts_with(repeat("가", 70)));
        // Reserved as an empty file before the web view writes anything.
        EXPECT_TRUE(fs::is_regular_file(destination));
        EXPECT_EQ(fs::file_size(destination), 0u);
    }
}

TEST_F(Downloads, a_name_is_taken_by_any_entry_and_by_a_partial_file_of_its_own)
{
    fs::create_directories(downloads());
    // Another browser's partial file under the name: writing ours would replace it.
    std::ofstream(downloads() / "a.txt.wkdownload") << "someone else's half";
    // A link to nowhere does not exist for a lookup, but the web view would write through it.
    fs::create_symlink(folder.path() / "nowhere", downloads() / "b.txt");
    EXPECT_EQ(request_announced("a.txt"), downloads() / "a (1).txt");
    EXPECT_EQ(request_announced("b.txt"), downloads() / "b (1).txt");
    EXPECT_FALSE(fs::exists(downloads() / "a.txt"));
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
    std::ifstream kept(downloads() / "a.txt.wkdownload");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's half");
}

TEST_F(Downloads, a_folder_that_takes_no_file_refuses_the_download)
{
    // A plain file where the folder should be: nothing can be reserved in it.
    fs::create_directories(folder.path());
    std::ofstream(downloads()) << "not a folder";
    announce("a.txt");
    platform::DownloadRequest request { "https://tenru.example/a.txt", "/elsewhere/a.txt", "a.txt" };
    EXPECT_FALSE(settings.on_download(*main, request));
}

TEST_F(Downloads, the_record_names_each_download_until_it_ends)
{
    auto record = folder.path() / "app-data" / shell::DOWNLOADS_IN_PROGRESS_FILE;
    auto first = request_announced("one.txt");
    auto second = request_announced("two\n" + (downloads() / "x").string());
    EXPECT_EQ(read(record), first.string() + '\0' + second.string() + '\0');

    // The web view wrote the file and removed its partial one.
    std::ofstream(first) << "done";
    fs::remove(first.string() + std::string(shell::PARTIAL_DOWNLOAD_SUFFIX));
    settings.on_download_done(*main, platform::DownloadFinished { "u", first, true, first });
    EXPECT_EQ(read(record), second.string() + '\0');
    EXPECT_EQ(read(first), "done");

    // Failed before the web view took the names over: the reserved pair goes.
    settings.on_download_done(*main, platform::DownloadFinished { "u", std::nullopt, false, second });
    EXPECT_EQ(read(record), "");
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(second.string() + std::string(shell::PARTIAL_DOWNLOAD_SUFFIX)));
}

TEST_F(Downloads, an_interrupted_download_is_cleared_at_the_next_start_and_nothing_else)
{
    auto pair = [&](std::string const& name, std::string const& content) {
        fs::create_directories(downloads());
        std::ofstream(downloads() / name) << content;
        std::ofstream(downloads() / (name + ".wkdownload")) << "partial";
        return downloads() / name;
    };
    auto ours = pair("ours.bin", "");
    auto finished = pair("finished.bin", "whole"); // named, but the final file has content
    auto foreign = pair("foreign.bin", "");        // the same shape, but not in our record
    auto lone = downloads() / "lone.bin";          // named, but without a partial file
    std::ofstream(lone) << "";
    std::ofstream(downloads() / "other.txt") << "other";
    auto record = folder.path() / "app-data" / shell::DOWNLOADS_IN_PROGRESS_FILE;
    fs::create_directories(record.parent_path());
    std::ofstream(record, std::ios::binary) << ours.string() << '\0' << finished.string() << '\0' << lone.string() << '\0'
                                            << (downloads() / "other.txt").string() << '\0';

    platform::WindowSettings fresh;
    shell::set_download_handlers(fresh, app);

    EXPECT_FALSE(fs::exists(ours));
    EXPECT_FALSE(fs::exists(ours.string() + ".wkdownload"));
    for (auto const& kept : { finished, fs::path(finished.string() + ".wkdownload"), foreign,
             fs::path(foreign.string() + ".wkdownload"), lone, downloads() / "other.txt" })
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_EQ(read(downloads() / "other.txt"), "other");
    EXPECT_EQ(read(record), "");
}

TEST_F(Downloads, the_preview_keeps_the_servers_name_takes_no_announcement_and_shows_nothing)
{
    platform::WindowSettings preview_settings;
    shell::set_preview_download_naming(preview_settings, app);
    auto preview = app.add_window("preview");
    create(downloads() / "server-name.pdf");
    announce("announced.pdf");
    platform::DownloadRequest request { "https://tenru.example/f", "/elsewhere/x", "server:name.pdf" };
    ASSERT_TRUE(preview_settings.on_download(*preview, request));
    EXPECT_EQ(request.destination, downloads() / "server_name.pdf");
    platform::DownloadRequest again { "https://tenru.example/f", "/elsewhere/x", "server-name.pdf" };
    ASSERT_TRUE(preview_settings.on_download(*preview, again));
    EXPECT_EQ(again.destination, downloads() / "server-name (1).pdf");
    EXPECT_TRUE(again.destination_reserved);
    EXPECT_EQ(read(downloads() / "server-name.pdf"), "saved");
    EXPECT_EQ(app.states().state<shell::PendingDownload>().file_name.get(), "announced.pdf");
    preview_settings.on_download_done(*preview, platform::DownloadFinished { "u", again.destination, true, again.destination });
    EXPECT_TRUE(app.notifications().shown().empty());
}

}
