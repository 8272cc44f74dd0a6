#include <malloc.h>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/verify.h"
#include "context/access.h"
#include "main/grant.h"
#include "url/url.h"

namespace {

using context::AccessAuthority;

std::size_t heap_in_use()
{
    return mallinfo2().uordblks;
}

// The heap that one company server's run-time grant keeps for the rest of the run, against the length
// of its host. The grant gives 104 command keys; the host's share should be paid once, not per key.
void BM_company_grant_heap(benchmark::State& state)
{
    auto length = static_cast<std::size_t>(state.range(0));
    auto host = std::string(length - 8, 'a') + ".example";
    auto server = url::parse("https://" + host);
    VERIFY(server.has_value());
    auto grant = shell::custom_server_grant_json(*server);
    VERIFY(grant.is_ok());

    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manifests = context::build_manifest_map();
        auto table = context::build_builtin_access_table(manifests);
        VERIFY(table.is_ok());
        auto authority = std::make_unique<AccessAuthority>(std::move(manifests), std::move(*table), true);
        auto before = heap_in_use();
        state.ResumeTiming();
        VERIFY(authority->add_access_grant(*grant).is_ok());
        state.PauseTiming();
        kept = heap_in_use() - before;
        authority.reset();
        state.ResumeTiming();
    }
    state.counters["kept_bytes"] = static_cast<double>(kept);
    state.counters["kept_per_host_byte"] = static_cast<double>(kept) / static_cast<double>(length);
}
BENCHMARK(BM_company_grant_heap)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

}
