#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "context/access.h"

namespace {

using context::AccessAuthority;
using context::CallingPage;

std::string company_grant(int index)
{
    auto origin = "https://server" + std::to_string(index) + ".acme.example";
    return R"({"identifier":"custom-server-bench","windows":["main","preview"],"remote":{"urls":[")" + origin + R"(/*",")"
        + origin + R"("]},"permissions":["core:default","core:window:allow-start-dragging","allow-alive",)"
        + R"("allow-set-badge","allow-notify-msg","allow-open-external","allow-open-preview","allow-expect-download",)"
        + R"("allow-update-check","allow-update-install","allow-set-server","allow-get-server","allow-clear-server"]})";
}

// The built table, plus `grants` run-time grants of company servers.
std::unique_ptr<AccessAuthority> make_authority(int grants)
{
    auto manifests = context::build_manifest_map();
    auto table = context::build_builtin_access_table(manifests);
    VERIFY(table.is_ok());
    auto authority = std::make_unique<AccessAuthority>(std::move(manifests), std::move(*table), true);
    for (int i = 0; i < grants; ++i)
        VERIFY(authority->add_access_grant(company_grant(i)).is_ok());
    return authority;
}

void run_check(benchmark::State& state, std::string_view key, CallingPage const& page, bool expected)
{
    auto authority = make_authority(static_cast<int>(state.range(0)));
    VERIFY(authority->check_command_access(key, "main", "main", page) == expected);
    for (auto _ : state)
        benchmark::DoNotOptimize(authority->check_command_access(key, "main", "main", page));
}

// A cloud page: the grant that admits it is the second of the key's list.
void admitted_remote(benchmark::State& state)
{
    run_check(state, "plugin:window|start_dragging", { CallingPage::Kind::Remote, "https://tenru.chat/app?room=42#latest" }, true);
}

// Two pages take turns, so every call parses its page's URL anew.
void admitted_remote_alternating_pages(benchmark::State& state)
{
    auto authority = make_authority(static_cast<int>(state.range(0)));
    CallingPage const pages[] = { { CallingPage::Kind::Remote, "https://tenru.chat/app?room=42#latest" },
        { CallingPage::Kind::Remote, "https://www.tenru.chat/app?room=7#top" } };
    std::size_t turn = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(authority->check_command_access("alive", "main", "main", pages[turn++ & 1]));
}

// The last company server granted: its grants are the last of every list, so the whole list is scanned.
void admitted_remote_last_grant(benchmark::State& state)
{
    auto url = "https://server" + std::to_string(state.range(0) - 1) + ".acme.example/app?room=42#latest";
    run_check(state, "alive", { CallingPage::Kind::Remote, url }, true);
}

// A page no grant names: every grant of the key is tried.
void refused_remote(benchmark::State& state)
{
    run_check(state, "alive", { CallingPage::Kind::Remote, "https://accounts.google.com/signin/v2?continue=x" }, false);
}

void refused_unknown_key(benchmark::State& state)
{
    run_check(state, "plugin:window|close", { CallingPage::Kind::Remote, "https://tenru.chat/app" }, false);
}

void local_call(benchmark::State& state)
{
    run_check(state, "get_server", { CallingPage::Kind::Local, {} }, true);
}

}

BENCHMARK(admitted_remote)->Arg(0)->Arg(10);
BENCHMARK(admitted_remote_alternating_pages)->Arg(0)->Arg(10);
BENCHMARK(admitted_remote_last_grant)->Arg(1)->Arg(10);
BENCHMARK(refused_remote)->Arg(0)->Arg(10);
BENCHMARK(refused_unknown_key)->Arg(0)->Arg(10);
BENCHMARK(local_call)->Arg(0)->Arg(10);
