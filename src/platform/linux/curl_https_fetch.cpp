/*
 * Fetches one HTTPS resource through a libcurl that is opened with dlopen on first use, and
 * streams the body to the request's sink. curl_library resolves the needed functions once into a
 * static table and runs curl's global setup. get configures an easy handle with HTTPS-only
 * protocols, certificate checks, timeouts and the size cap, and points the write callback at a
 * Transfer. on_body enforces the cap and forwards each chunk. After the transfer, get turns the
 * Transfer's flags, curl's code and the HTTP status into either an error message or an empty
 * success.
 */
#include "platform/linux/curl_https_fetch.h"

#include <memory>
#include <string>

#include <curl/curl.h>
#include <dlfcn.h>

namespace platform::os {

namespace {

// A redirect chain longer than this makes the transfer fail.
constexpr long MAX_REDIRECTS = 5;
// Covers only the connection phase; the limit on the whole transfer comes from the request.
constexpr long CONNECT_TIMEOUT_SECONDS = 15;
// A transfer that moves less than one byte a second for this long is given up.
constexpr long STALL_SECONDS = 60;

// What one transfer hands its body to, with the cap on its size.
struct Transfer {
    // Gets each chunk as it arrives; returning false stops the transfer.
    std::function<bool(char const*, std::size_t)> sink;
    // Largest body accepted, in bytes; with zero, every non-empty chunk is refused.
    std::size_t limit { 0 };
    // Bytes already handed to the sink; on_body keeps it at or below limit, so limit - received
    // never wraps.
    std::size_t received { 0 };
    bool over_limit { false };
    bool sink_failed { false };
};

// libcurl's write callback. Returning anything but length makes curl abort with a write error, so
// the flags record why. Example: limit 1000, received 900, a 200-byte chunk: 200 > 100, so
// over_limit is set and 0 is returned. The comparison is written as a subtraction so that received
// + length cannot overflow.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user_data)
{
    auto& transfer = *static_cast<Transfer*>(user_data);
    auto length = size * count;
    if (length > transfer.limit - transfer.received) {
        transfer.over_limit = true;
        return 0;
    }
    transfer.received += length;
    if (!transfer.sink(data, length)) {
        transfer.sink_failed = true;
        return 0;
    }
    return length;
}

// Rounds down: 1,572,864 bytes gives "1 MiB", 1,500 gives "1 KiB", and anything under 1024 gives
// "0 KiB".
std::string size_text(std::size_t bytes)
{
    if (bytes >= 1024 * 1024)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes / 1024) + " KiB";
}

// The network library and its TLS stack are loaded when the first update check runs: most runs never
// check, and loading them at start-up would cost every run memory and time.
struct CurlLibrary {
    CURLcode (*global_init)(long) { nullptr };
    CURL* (*easy_init)() { nullptr };
    void (*easy_cleanup)(CURL*) { nullptr };
    // setopt and getinfo are variadic, so every argument passed must already have the type curl
    // expects for its option, hence 1L and the curl_off_t cast below.
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) { nullptr };
    CURLcode (*easy_perform)(CURL*) { nullptr };
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) { nullptr };
    char const* (*easy_strerror)(CURLcode) { nullptr };
};

// Casts dlsym's result to the member's function-pointer type; false when the symbol is absent.
template<typename Function>
bool load_symbol(void* library, char const* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded and set up once, whichever worker gets there first; absent when the library is missing.
CurlLibrary const* curl_library()
{
    // A function-local static is initialised once even when workers race. A failure is kept too,
    // so later calls return nullptr without trying again.
    static CurlLibrary const* const library = []() -> CurlLibrary const* {
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        // Static, so the returned pointer stays valid after the lambda returns.
        static CurlLibrary loaded;
        bool complete = load_symbol(handle, "curl_global_init", loaded.global_init)
            && load_symbol(handle, "curl_easy_init", loaded.easy_init)
            && load_symbol(handle, "curl_easy_cleanup", loaded.easy_cleanup)
            && load_symbol(handle, "curl_easy_setopt", loaded.easy_setopt)
            && load_symbol(handle, "curl_easy_perform", loaded.easy_perform)
            && load_symbol(handle, "curl_easy_getinfo", loaded.easy_getinfo)
            && load_symbol(handle, "curl_easy_strerror", loaded.easy_strerror);
        // Global setup must precede any easy_init. A missing symbol or a failed setup both surface
        // in get as the library that could not be loaded.
        if (!complete || loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &loaded;
    }();
    return library;
}

}

CurlHttpsFetch::CurlHttpsFetch(std::optional<std::filesystem::path> ca_bundle)
    : m_ca_bundle(std::move(ca_bundle))
{
}

base::Status<std::string> CurlHttpsFetch::get(update::FetchRequest const& request)
{
    Transfer transfer { request.sink, request.max_bytes };
    auto const& url = request.url;
    // CURLOPT_TIMEOUT takes whole seconds, and 0 there means no overall limit.
    auto timeout_seconds = static_cast<long>(request.timeout.count());
    auto const* library = curl_library();
    if (!library)
        return base::err(std::string("the network library could not be loaded"));
    // The deleter is curl's own cleanup, so every return below frees the handle.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(library->easy_init(), library->easy_cleanup);
    if (!curl)
        return base::err(std::string("the network library did not start"));
    auto* handle = curl.get();
    // curl writes its message here during perform. Zeroed, so an empty first byte means it wrote
    // nothing and easy_strerror is used instead.
    char error_text[CURL_ERROR_SIZE] = {};

    // Plain HTTP is refused up front and after every redirect: the manifest names the code we install.
    bool configured = library->easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_TIMEOUT, timeout_seconds) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit)) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_FAILONERROR, 1L) == CURLE_OK
        // Worker threads: no signals for name-resolution timeouts.
        && library->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK
        && library->easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    // Without a bundle, curl keeps its default certificate store.
    if (configured && m_ca_bundle)
        configured = library->easy_setopt(handle, CURLOPT_CAINFO, m_ca_bundle->c_str()) == CURLE_OK;
    if (!configured)
        return base::err(std::string("the network library refused its settings"));

    auto code = library->easy_perform(handle);
    // The Transfer's flags come before the code: on_body's refusal shows in the code only as a
    // write error. CURLE_FILESIZE_EXCEEDED covers a body whose announced size is too big before
    // any byte arrives.
    if (transfer.over_limit || code == CURLE_FILESIZE_EXCEEDED)
        return base::err("it is larger than " + size_text(transfer.limit));
    if (transfer.sink_failed)
        return base::err(std::string("it could not be stored"));
    if (code != CURLE_OK)
        return base::err(std::string(error_text[0] ? error_text : library->easy_strerror(code)));
    long status = 0;
    // FAILONERROR already fails statuses of 400 and above, so this catches the rest, such as 204.
    // If getinfo fails, status stays 0 and the message says "answered 0".
    library->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return base::err("the server answered " + std::to_string(status));
    return base::Empty {};
}

}
