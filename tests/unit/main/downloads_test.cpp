#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
        platform::DownloadRequest request { std::move(url), "/elsewhere/suggested.bin" };
        EXPECT_TRUE(settings.on_download(*main, request));
        return request.destination;
    }

    // Leaves a file where a download would have written it.
    void create(fs::path const& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "saved";
    }

    void finish(std::optional<fs::path> path, bool success = true)
    {
        settings.on_download_done(*main, platform::DownloadFinished { "https://tenru.example/f", std::move(path), success });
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
    EXPECT_EQ(shell::unique_download_path(downloads(), ".profile"), downloads() / ".profile (1)");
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

TEST_F(Downloads, the_temporary_folder_stands_in_and_no_folder_is_made)
{
    EXPECT_EQ(request("https://tenru.example/a.txt"), downloads() / "a.txt");
    EXPECT_FALSE(fs::exists(downloads()));
    app.paths().set_download_dir(std::nullopt);
    EXPECT_EQ(request("https://tenru.example/a.txt"), folder.path() / "tmp" / "a.txt");
    EXPECT_FALSE(fs::exists(folder.path() / "tmp"));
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
    EXPECT_TRUE(shell::handle_download(handler, *main, platform::DownloadFinished { "https://tenru.example/f", downloads() / "x", true }));
}

}
