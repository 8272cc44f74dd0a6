// Parsing speed over the URL conformance inputs, and the cost of judging a page's URL against the
// remote patterns of one command key of the access table.

#include <benchmark/benchmark.h>

#include <vector>

#include "unit/url/conformance_data.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

struct Input {
    std::string text;
    std::optional<url::Url> base;
};

std::vector<Input> const& conformance_inputs()
{
    // The list is built once, on the first call, and both parse benchmarks share it; that first
    // call comes before their timed loops. Entries that are not objects are skipped.
    static std::vector<Input> const inputs = [] {
        std::vector<Input> result;
        auto data = conformance::load("urltestdata.json");
        // A file that cannot be loaded leaves the list empty, and each benchmark then reports the
        // missing-data note instead of a timing.
        if (!data)
            return result;
        for (auto const& entry : data->json) {
            if (!entry.is_object())
                continue;
            Input input { conformance::text_of(entry, "input"), std::nullopt };
            // A base is parsed here, outside timing; an entry whose base fails to parse is
            // dropped, so only inputs the parser would actually see are timed.
            if (entry["base"].is_string()) {
                input.base = url::parse(entry["base"].get<std::string>());
                if (!input.base)
                    continue; // the constructor would fail before the parser ran
            }
            result.push_back(std::move(input));
        }
        return result;
    }();
    return inputs;
}

void per_url_counter(benchmark::State& state, std::size_t urls_per_iteration)
{
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
    // elapsed time, and kInvert flips the result. For example, 500 URLs per iteration over 1000
    // iterations in 0.5 s gives 1,000,000 URLs per second, shown as 1 µs per URL.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls_per_iteration));
    state.counters["time_per_url"] = benchmark::Counter(static_cast<double>(urls_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void parse_conformance_inputs(benchmark::State& state)
{
    auto const& inputs = conformance_inputs();
    if (inputs.empty()) {
        state.SkipWithError(conformance::missing_note("urltestdata.json").c_str());
        return;
    }
    for (auto _ : state) {
        for (auto const& input : inputs) {
            // A base is passed as a pointer, or as nullptr when the entry has none.
            auto parsed = url::basic_url_parse(input.text, input.base ? &*input.base : nullptr);
            benchmark::DoNotOptimize(parsed);
        }
    }
    per_url_counter(state, inputs.size());
}
BENCHMARK(parse_conformance_inputs);

void parse_and_serialise_conformance_inputs(benchmark::State& state)
{
    auto const& inputs = conformance_inputs();
    if (inputs.empty()) {
        state.SkipWithError(conformance::missing_note("urltestdata.json").c_str());
        return;
    }
    for (auto _ : state) {
        for (auto const& input : inputs) {
            auto parsed = url::basic_url_parse(input.text, input.base ? &*input.base : nullptr);
            // Only successful parses are serialised, so an input that fails costs only its parse.
            if (parsed) {
                auto href = parsed->serialize();
                benchmark::DoNotOptimize(href);
            }
        }
    }
    per_url_counter(state, inputs.size());
}
BENCHMARK(parse_and_serialise_conformance_inputs);

// The remote patterns of one key of the built-in table, in table order.
std::vector<url::UrlPattern> access_key_patterns()
{
    std::vector<url::UrlPattern> patterns;
    for (auto text : { "https://tenru.chat", "https://www.tenru.chat", "http://127.0.0.1:8899" })
        patterns.push_back(url::UrlPattern::compile_origin(text).value());
    return patterns;
}

bool admitted(std::vector<url::UrlPattern> const& patterns, url::Url const& page)
{
    // The loop stops at the first match. Cost therefore grows with the position of the matching
    // pattern: first_pattern stops after one test, while last_pattern and refused both try all
    // three.
    for (auto const& pattern : patterns) {
        if (pattern.matches(page))
            return true;
    }
    return false;
}

void match_access_key(benchmark::State& state, char const* page_text)
{
    auto patterns = access_key_patterns();
    // The page is parsed once, before the loop, so only the matching is timed;
    // parse_and_match_access_key times parsing and matching together.
    auto page = url::parse(page_text).value();
    for (auto _ : state) {
        bool result = admitted(patterns, page);
        benchmark::DoNotOptimize(result);
    }
    per_url_counter(state, 1);
}
BENCHMARK_CAPTURE(match_access_key, first_pattern, "https://tenru.chat/app?room=42#latest");
BENCHMARK_CAPTURE(match_access_key, last_pattern, "http://127.0.0.1:8899/app/chat");
BENCHMARK_CAPTURE(match_access_key, refused, "https://tenru-app.hosting.example/app");

void parse_and_match_access_key(benchmark::State& state)
{
    auto patterns = access_key_patterns();
    for (auto _ : state) {
        auto page = url::parse("https://www.tenru.chat/app?room=42#latest");
        // A failed parse yields false without trying any pattern.
        bool result = page && admitted(patterns, *page);
        benchmark::DoNotOptimize(result);
    }
    per_url_counter(state, 1);
}
BENCHMARK(parse_and_match_access_key);

}
