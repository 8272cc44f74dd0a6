// Paints the application icon: a rounded square filled with a diagonal gradient (#FDA167 at the top left
// to #ED4933 at the bottom right) carrying the white flame of the start page, with the same cut-out.
//
//   tenru_icon_painter window <out.rgba>   the 32 x 32 default window icon, raw RGBA, rows top first
//   tenru_icon_painter bundle <icons-dir>  the bundle icons: 32x32.png, 128x128.png, 128x128@2x.png,
//                                          icon.icns and icon.ico
//
// The picture is drawn for a 32-pixel grid (3 pixels of transparent margin around a 26-pixel square) and
// scaled for the larger sizes. Coverage is computed per pixel from sixteen sample rows, each crossing the
// outlines analytically, so edges and the rounded corners fade through partly transparent pixels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace {

struct Point {
    double x;
    double y;
};

using Polygon = std::vector<Point>;

constexpr int CUBIC_STEPS = 48;
constexpr int ARC_STEPS = 96;
constexpr int SAMPLE_ROWS = 16;

void add_cubic(Polygon& polygon, Point p1, Point p2, Point p3)
{
    Point p0 = polygon.back();
    for (int i = 1; i <= CUBIC_STEPS; ++i) {
        double t = static_cast<double>(i) / CUBIC_STEPS;
        double u = 1 - t;
        polygon.push_back({ u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y });
    }
}

// The flame in its 24-unit box, the same outline as the start page's glyph: a tip at the top centre, the
// right flank sweeping down into a round base of radius 7 about (12, 15), and the left flank rising into a
// short tongue, which leaves a notch below the main tip. It spans x 5..19 and y 3..22.
Polygon flame_outline()
{
    Polygon polygon { { 12, 3 } };
    add_cubic(polygon, { 13.5, 6.5 }, { 19, 9 }, { 19, 15 });
    // The base: from the right side (angle 0) through the bottom to the left side (angle pi); y grows downwards.
    for (int i = 1; i <= ARC_STEPS; ++i) {
        double angle = M_PI * i / ARC_STEPS;
        polygon.push_back({ 12 + 7 * std::cos(angle), 15 + 7 * std::sin(angle) });
    }
    add_cubic(polygon, { 5, 12 }, { 6.2, 10.2 }, { 8, 9 });
    add_cubic(polygon, { 8, 10.6 }, { 8.8, 11.8 }, { 10, 12.4 });
    add_cubic(polygon, { 9.6, 9 }, { 10.4, 5.8 }, { 12, 3 });
    polygon.pop_back(); // the closing point repeats the first
    return polygon;
}

struct Rgba {
    double r, g, b, a;
};

struct Picture {
    int size;
    std::vector<std::uint8_t> rgba;
};

// Where a horizontal line at y crosses the polygon's edges.
void add_crossings(Polygon const& polygon, double y, std::vector<double>& crossings)
{
    for (size_t i = 0; i < polygon.size(); ++i) {
        Point a = polygon[i];
        Point b = polygon[(i + 1) % polygon.size()];
        if ((a.y <= y) == (b.y <= y))
            continue;
        crossings.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
    }
}

// Adds the covered length of [from, to] to each pixel of one row, weighted by one sample row.
void add_span(std::vector<double>& coverage, double from, double to, double weight)
{
    int size = static_cast<int>(coverage.size());
    from = std::clamp(from, 0.0, static_cast<double>(size));
    to = std::clamp(to, 0.0, static_cast<double>(size));
    for (int x = static_cast<int>(std::floor(from)); x < size && x < to; ++x) {
        double overlap = std::min(to, x + 1.0) - std::max(from, static_cast<double>(x));
        if (overlap > 0)
            coverage[static_cast<size_t>(x)] += overlap * weight;
    }
}

Picture paint(int size)
{
    double scale = size / 32.0;
    double square_origin = 3 * scale;
    double square_side = 26 * scale;
    double radius = 6 * scale;
    // The 24-unit flame box is drawn 21 pixels wide (at 32) and the flame's own bounds are centred.
    double unit = 21.0 / 24.0 * scale;
    Point flame_centre { 12, 12.5 };
    Point centre { size / 2.0, size / 2.0 };

    auto to_pixels = [&](Polygon const& units) {
        Polygon pixels;
        for (auto p : units)
            pixels.push_back({ centre.x + (p.x - flame_centre.x) * unit, centre.y + (p.y - flame_centre.y) * unit });
        return pixels;
    };
    Polygon outer = flame_outline();
    Polygon hole;
    for (auto p : outer)
        hole.push_back({ 7 + 0.42 * p.x, 10 + 0.42 * p.y });
    Polygon outer_pixels = to_pixels(outer);
    Polygon hole_pixels = to_pixels(hole);

    constexpr Rgba TOP_LEFT { 0xFD, 0xA1, 0x67, 255 };
    constexpr Rgba BOTTOM_RIGHT { 0xED, 0x49, 0x33, 255 };

    Picture picture { size, std::vector<std::uint8_t>(static_cast<size_t>(size) * size * 4) };
    std::vector<double> square_coverage(static_cast<size_t>(size));
    std::vector<double> flame_coverage(static_cast<size_t>(size));
    std::vector<double> crossings;
    for (int row = 0; row < size; ++row) {
        std::fill(square_coverage.begin(), square_coverage.end(), 0.0);
        std::fill(flame_coverage.begin(), flame_coverage.end(), 0.0);
        for (int sample = 0; sample < SAMPLE_ROWS; ++sample) {
            double y = row + (sample + 0.5) / SAMPLE_ROWS;
            double weight = 1.0 / SAMPLE_ROWS;
            double top = square_origin, bottom = square_origin + square_side;
            if (y > top && y < bottom) {
                double corner_y = std::max({ 0.0, top + radius - y, y - (bottom - radius) });
                double inset = radius - std::sqrt(std::max(0.0, radius * radius - corner_y * corner_y));
                add_span(square_coverage, square_origin + inset, square_origin + square_side - inset, weight);
            }
            // Even-odd over the outline and its smaller copy, so the copy is cut out as a hole.
            crossings.clear();
            add_crossings(outer_pixels, y, crossings);
            add_crossings(hole_pixels, y, crossings);
            std::sort(crossings.begin(), crossings.end());
            for (size_t i = 0; i + 1 < crossings.size(); i += 2)
                add_span(flame_coverage, crossings[i], crossings[i + 1], weight);
        }
        for (int column = 0; column < size; ++column) {
            double t = ((column + 0.5 - square_origin) + (row + 0.5 - square_origin)) / (2 * square_side);
            t = std::clamp(t, 0.0, 1.0);
            Rgba gradient { TOP_LEFT.r + (BOTTOM_RIGHT.r - TOP_LEFT.r) * t,
                TOP_LEFT.g + (BOTTOM_RIGHT.g - TOP_LEFT.g) * t, TOP_LEFT.b + (BOTTOM_RIGHT.b - TOP_LEFT.b) * t, 255 };
            double square_alpha = std::clamp(square_coverage[static_cast<size_t>(column)], 0.0, 1.0);
            double flame_alpha = std::clamp(flame_coverage[static_cast<size_t>(column)], 0.0, 1.0);
            // White flame over the square, composited premultiplied and stored straight.
            double alpha = flame_alpha + square_alpha * (1 - flame_alpha);
            auto channel = [&](double square_channel) {
                if (alpha <= 0)
                    return 0.0;
                return (255 * flame_alpha + square_channel * square_alpha * (1 - flame_alpha)) / alpha;
            };
            auto* pixel = &picture.rgba[(static_cast<size_t>(row) * size + column) * 4];
            pixel[0] = static_cast<std::uint8_t>(std::lround(std::clamp(channel(gradient.r), 0.0, 255.0)));
            pixel[1] = static_cast<std::uint8_t>(std::lround(std::clamp(channel(gradient.g), 0.0, 255.0)));
            pixel[2] = static_cast<std::uint8_t>(std::lround(std::clamp(channel(gradient.b), 0.0, 255.0)));
            pixel[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
            if (pixel[3] == 0)
                pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    return picture;
}

void put_u32_be(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_u16_le(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32_le(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_png_chunk(std::string& out, std::string_view type, std::string const& data)
{
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    put_u32_be(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<Bytef const*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string encode_png(Picture const& picture)
{
    auto size = static_cast<std::uint32_t>(picture.size);
    std::string raw;
    for (std::uint32_t row = 0; row < size; ++row) {
        raw.push_back('\0'); // no filter
        raw.append(reinterpret_cast<char const*>(&picture.rgba[row * size * 4]), size * 4);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<Bytef const*>(raw.data()),
        static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    packed.resize(packed_size);

    std::string header;
    put_u32_be(header, size);
    put_u32_be(header, size);
    header += std::string { 8, 6, 0, 0, 0 }; // 8-bit RGBA, deflate, no filter set, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    put_png_chunk(png, "IHDR", header);
    put_png_chunk(png, "IDAT", packed);
    put_png_chunk(png, "IEND", "");
    return png;
}

// An .ico whose images are PNG streams.
std::string encode_ico(std::vector<int> const& sizes)
{
    std::vector<std::string> images;
    for (int size : sizes)
        images.push_back(encode_png(paint(size)));
    std::string out;
    put_u16_le(out, 0);
    put_u16_le(out, 1);
    put_u16_le(out, static_cast<std::uint16_t>(sizes.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto side = static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out += std::string { side, side, 0, 0 };
        put_u16_le(out, 1);  // planes
        put_u16_le(out, 32); // bits per pixel
        put_u32_le(out, static_cast<std::uint32_t>(images[i].size()));
        put_u32_le(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (auto const& image : images)
        out += image;
    return out;
}

// An .icns whose entries are PNG streams, one per element type.
std::string encode_icns()
{
    struct Element {
        std::string_view type;
        int size;
    };
    constexpr std::array<Element, 10> ELEMENTS { {
        { "icp4", 16 }, { "icp5", 32 }, { "icp6", 64 }, { "ic07", 128 }, { "ic08", 256 },
        { "ic09", 512 }, { "ic10", 1024 }, { "ic11", 32 }, { "ic12", 64 }, { "ic13", 256 },
    } };
    std::string body;
    for (auto const& element : ELEMENTS) {
        std::string png = encode_png(paint(element.size));
        body += element.type;
        put_u32_be(body, static_cast<std::uint32_t>(png.size() + 8));
        body += png;
    }
    std::string out = "icns";
    put_u32_be(out, static_cast<std::uint32_t>(body.size() + 8));
    return out + body;
}

bool write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tenru_icon_painter window <out.rgba> | bundle <icons-dir>\n");
        return 1;
    }
    std::string_view mode = argv[1];
    std::filesystem::path target = argv[2];
    bool written = false;
    if (mode == "window") {
        Picture icon = paint(32);
        written = write_file(target,
            std::string_view(reinterpret_cast<char const*>(icon.rgba.data()), icon.rgba.size()));
    } else if (mode == "bundle") {
        written = write_file(target / "32x32.png", encode_png(paint(32)))
            && write_file(target / "128x128.png", encode_png(paint(128)))
            && write_file(target / "128x128@2x.png", encode_png(paint(256)))
            && write_file(target / "icon.icns", encode_icns())
            && write_file(target / "icon.ico", encode_ico({ 16, 24, 32, 48, 64, 256 }));
    }
    if (!written) {
        std::fprintf(stderr, "tenru_icon_painter: cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
