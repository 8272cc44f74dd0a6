/*
 * Builds the application context from the embedded asset table and checks what it carries. It
 * checks one plugin's settings, whose key equals the built-in update key, along with the built-in
 * product and package values, a 32 by 32 window icon, and page scripts that match the script files
 * in the source tree. Each test calls build afresh. The two-build test compares data() pointers,
 * so two contexts must point at the same icon and asset bytes rather than at separate copies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "context/app_context.h"
#include "context/config.h"

namespace {

using update::SemanticVersion;

// build_app_context fills an out-parameter instead of returning the context, so a failed build
// leaves it null, which each test's ASSERT_TRUE catches.
std::unique_ptr<context::AppContext> build()
{
    std::unique_ptr<context::AppContext> place;
    context::build_app_context(place, context::embedded_asset_map());
    return place;
}

TEST(AppContext, updater_is_the_one_plugin_with_settings)
{
    auto app = build();
    ASSERT_TRUE(app);
    auto const& plugins = app->settings.plugin_settings;
    // Exactly one entry, so any further plugin with settings makes this fail until the test is
    // extended.
    ASSERT_EQ(plugins.size(), 1u);
    auto const& updater = plugins.at("updater");
    ASSERT_TRUE(updater.is_object());
    // Two keys, endpoints and pubkey; any extra key fails here.
    ASSERT_EQ(updater.size(), 2u);
    ASSERT_TRUE(updater.at("endpoints").is_array());
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    EXPECT_EQ(updater.at("endpoints").at(0), "https://updates.tenru.chat/latest.json");
    ASSERT_TRUE(updater.at("pubkey").is_string());
    // 152 characters is the same Base64 length whose decoded layout the config tests take apart.
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    EXPECT_EQ(updater.at("pubkey"), context::builtin_config().update_public_key);
}

TEST(AppContext, settings_and_package_carry_the_built_in_values)
{
    auto app = build();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->settings.product_name, "Tenru");
    EXPECT_EQ(app->settings.version, "0.1.8");
    EXPECT_EQ(app->settings.frontend_dist, "../boot");
    EXPECT_TRUE(app->settings.global_bridge);
    EXPECT_EQ(app->settings.bundle_icons,
        (std::vector<std::string> {
            "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));
    EXPECT_EQ(app->package.package_name, "Tenru");
    EXPECT_EQ(app->package.package_version, (SemanticVersion { 0, 1, 8, {}, {} }));
    EXPECT_TRUE(app->package.package_version.pre_release.empty());
    EXPECT_EQ(app->package.package_slug, "tenru-desktop");
    EXPECT_TRUE(app->own_commands_guarded);
    ASSERT_TRUE(app->assets);
    EXPECT_EQ(context::list_assets(*app->assets).size(), 1u);
}

TEST(AppContext, window_icon_is_the_flame_square_with_a_clear_margin)
{
    auto app = build();
    // Checking the icon together with app keeps the dereference below from running on a null
    // pointer.
    ASSERT_TRUE(app && app->window_icon);
    auto const& icon = *app->window_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 bytes of RGBA gives 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Rows are stored one after another, 4 bytes per pixel, so pixel (x, y) starts at byte (y*32 +
    // x)*4; for example (1, 2) starts at 260, and index 3 of the span is alpha.
    auto pixel = [&](int x, int y) { return icon.rgba.subspan(static_cast<size_t>(y * 32 + x) * 4, 4); };
    for (int i = 0; i < 32; ++i) {
        // Rows and columns 0–2 and 29–31 form a three-pixel transparent border on every side.
        for (int margin : { 0, 1, 2, 29, 30, 31 }) {
            EXPECT_EQ(pixel(i, margin)[3], 0) << i << "," << margin;
            EXPECT_EQ(pixel(margin, i)[3], 0) << margin << "," << i;
        }
    }
    // The rounded corners fade through partly transparent pixels; the middle of each edge is opaque.
    EXPECT_EQ(pixel(3, 3)[3], 0);
    int partly = 0;
    // Scans the top edge from the corner toward the middle; at least two alpha values strictly
    // between 0 and 255 show a soft rounding rather than a hard step.
    for (int x = 3; x < 16; ++x)
        partly += pixel(x, 3)[3] > 0 && pixel(x, 3)[3] < 255;
    EXPECT_GE(partly, 2);
    EXPECT_EQ(pixel(16, 3)[3], 255);
    EXPECT_EQ(pixel(3, 16)[3], 255);
    // Light orange near the top left, red-orange near the bottom right, white in the flame's body.
    auto near_top_left = pixel(5, 5), near_bottom_right = pixel(26, 26);
    // Index 1 is green, so more green at the top left means a lighter orange there.
    EXPECT_GT(near_top_left[1], near_bottom_right[1]);
    EXPECT_GT(near_top_left[0], 0xF0);
    for (auto [x, y] : { std::pair { 12, 18 }, std::pair { 15, 23 } }) {
        SCOPED_TRACE(testing::Message() << "flame " << x << "," << y);
        EXPECT_EQ(pixel(x, y)[0], 255);
        EXPECT_EQ(pixel(x, y)[1], 255);
        EXPECT_EQ(pixel(x, y)[2], 255);
        EXPECT_EQ(pixel(x, y)[3], 255);
    }
    // The smaller copy of the flame is cut out: the gradient shows through it.
    auto hole = pixel(16, 19);
    EXPECT_EQ(hole[3], 255);
    EXPECT_LT(hole[2], 0xA0);
}

TEST(AppContext, two_builds_are_equal)
{
    auto first = build();
    auto second = build();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->settings.plugin_settings, second->settings.plugin_settings);
    EXPECT_EQ(first->settings.bundle_identifier, second->settings.bundle_identifier);
    EXPECT_EQ(first->package.package_version, second->package.package_version);
    EXPECT_EQ(first->page_scripts, second->page_scripts);
    // Pointer equality rather than content: both builds must use the same pixel bytes.
    EXPECT_EQ(first->window_icon->rgba.data(), second->window_icon->rgba.data());
    auto first_assets = context::list_assets(*first->assets), second_assets = context::list_assets(*second->assets);
    ASSERT_EQ(first_assets.size(), second_assets.size());
    for (size_t i = 0; i < first_assets.size(); ++i) {
        EXPECT_EQ(first_assets[i].first, second_assets[i].first);
        // As with the icon, both listings must point at the same stored bytes.
        EXPECT_EQ(first_assets[i].second.data(), second_assets[i].second.data());
        EXPECT_EQ(first_assets[i].second.size(), second_assets[i].second.size());
    }
    EXPECT_EQ(first->manifests.size(), second->manifests.size());
    std::vector<std::string> first_keys, second_keys;
    // Grants are compared only by key and count, as "key/count" strings, and the two tables must
    // yield their keys in the same order.
    for (auto const& [key, grants] : first->access_table.allowed)
        first_keys.push_back(key + "/" + std::to_string(grants.size()));
    for (auto const& [key, grants] : second->access_table.allowed)
        second_keys.push_back(key + "/" + std::to_string(grants.size()));
    EXPECT_EQ(first_keys, second_keys);
}

TEST(AppContext, page_scripts_are_the_config_scripts_in_file_name_order)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload makes a missing directory yield no files instead of throwing,
    // leaving the expected list empty.
    for (auto const& entry : std::filesystem::directory_iterator(std::string(TENRU_SOURCE_DIR) + "/config/page_scripts", error)) {
        if (entry.path().extension() == ".js")
            files.push_back(entry.path());
    }
    // Sorting the full paths within one directory gives file name order, which page_scripts must
    // follow.
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected;
    for (auto const& file : files) {
        // Binary mode keeps line endings byte for byte, so the comparison below is exact.
        std::ifstream stream(file, std::ios::binary);
        expected.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    auto app = build();
    ASSERT_TRUE(app && app->page_scripts);
    EXPECT_EQ(std::vector<std::string>(app->page_scripts->begin(), app->page_scripts->end()), expected);
}

}
