/*
 * Checks for a newer release and installs it in place, with every download made over HTTPS and
 * every package checked against a signature before use. CurlUpdater::check fetches the manifest
 * into memory through fetch, parses its version, package address and signature, and hands back a
 * CurlPendingUpdate only when the offered version is greater than the running one.
 * download_and_install then takes the shared InstallSlot, downloads the package into a temporary
 * file beside the installed program, verifies its signature and trusted comment, and renames it
 * over the target. The updater and its pending updates share one immutable Setup, and libcurl is
 * loaded on first use through dlopen.
 */
#include "platform/gtk/updater.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::gtk {

namespace {

// Each cap becomes Transfer::limit, which both on_body and CURLOPT_MAXFILESIZE_LARGE enforce.
constexpr std::size_t MAX_MANIFEST_BYTES = 64 * 1024;
// This also bounds the in-memory copy made when a legacy signature is checked.
constexpr std::size_t MAX_PACKAGE_BYTES = 512 * 1024 * 1024;
constexpr long MAX_REDIRECTS = 5;
constexpr long CONNECT_TIMEOUT_SECONDS = 15;
// CURLOPT_TIMEOUT covers the whole transfer, connecting included; the package is given thirty
// minutes.
constexpr long MANIFEST_TIMEOUT_SECONDS = 60;
constexpr long PACKAGE_TIMEOUT_SECONDS = 30 * 60;
// A transfer that moves less than one byte a second for this long is given up.
constexpr long STALL_SECONDS = 60;
// The buffer size read_chunks hands to pread, and so the most any one consume call receives.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

constexpr std::string_view UNTRUSTED_COMMENT_PREFIX = "untrusted comment:";
// Unlike the untrusted prefix, this one ends in a space, so the stored trusted comment starts
// after it.
constexpr std::string_view TRUSTED_COMMENT_PREFIX = "trusted comment: ";

std::string errno_text(int error) { return std::generic_category().message(error); }

// Lines without their line ends; a final line end, or several, adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // Example: "a\r\nb\n\n" gives "a" (the \r dropped), "b" and "", and the trailing "" is then
    // popped, leaving two lines; empty lines between others are kept and count.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Strict Base64: the whole text must decode, to exactly as many bytes as asked for.
template<std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_base64_exact(std::string_view text)
{
    std::array<std::uint8_t, N> bytes {};
    std::size_t length = 0;
    char const* end = nullptr;
    // No characters are ignored, so embedded whitespace fails, and input that would decode to more
    // than N bytes fails inside the call.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    // end must reach the text's end so trailing junk is refused, and a length check refuses input
    // that decodes to fewer than N bytes.
    if (end != text.data() + text.size() || length != N)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> decode_base64_text(std::string_view text)
{
    // Base64 decodes to at most three quarters of its length, so a buffer as long as the text
    // always suffices.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    if (end != text.data() + text.size())
        return std::nullopt;
    // Trims the buffer to the bytes actually decoded.
    bytes.resize(length);
    return bytes;
}

bool starts_with_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
        [](char expected, char c) { return expected == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c); });
}

// Reads the whole file through the descriptor, from its first byte, in chunks.
bool read_chunks(int fd, std::function<void(std::uint8_t const*, std::size_t)> const& consume, int& error)
{
    // pread from offset zero ignores and does not move the descriptor's position, which the
    // package download leaves at the end of the file.
    std::vector<std::uint8_t> chunk(READ_CHUNK_BYTES);
    off_t offset = 0;
    while (true) {
        auto count = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (count < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        // A zero count is end of file; an empty file therefore consumes nothing and succeeds.
        if (count == 0)
            return true;
        consume(chunk.data(), static_cast<std::size_t>(count));
        offset += count;
    }
}

bool write_all(int fd, char const* data, std::size_t length, int& error)
{
    // write may take less than asked; the loop advances past what was written until nothing
    // remains.
    while (length > 0) {
        auto count = ::write(fd, data, length);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

// What one transfer hands its body to, with the cap on its size.
struct Transfer {
    // Returns false to abort the transfer when the body cannot be kept.
    std::function<bool(char const*, std::size_t)> sink;
    std::size_t limit { 0 };
    // Stays at or below limit, so limit - received never wraps.
    std::size_t received { 0 };
    // The flags tell fetch why the transfer stopped, since curl reports both as a write error.
    bool over_limit { false };
    bool sink_failed { false };
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user_data)
{
    auto& transfer = *static_cast<Transfer*>(user_data);
    auto length = size * count;
    // Example: limit 65536, received 60000, a 8192-byte chunk exceeds the 5536 left, so nothing is
    // stored and returning 0 makes curl abort.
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

// Integer division floors: 64 * 1024 gives "64 KiB", 512 MiB gives "512 MiB", and 1536 KiB gives
// "1 MiB".
std::string size_text(std::size_t bytes)
{
    if (bytes >= 1024 * 1024)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes / 1024) + " KiB";
}

// The network library and its TLS stack are loaded when the first update check runs: most runs never
// check, and loading them at start-up would cost every run memory and time.
struct CurlLibrary {
    // Each pointer has the type of the libcurl function of the same name that load_symbol binds to
    // it.
    CURLcode (*global_init)(long) { nullptr };
    CURL* (*easy_init)() { nullptr };
    void (*easy_cleanup)(CURL*) { nullptr };
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) { nullptr };
    CURLcode (*easy_perform)(CURL*) { nullptr };
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) { nullptr };
    char const* (*easy_strerror)(CURLcode) { nullptr };
};

template<typename Function>
bool load_symbol(void* library, char const* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded and set up once, whichever worker gets there first; absent when the library is missing.
CurlLibrary const* curl_library()
{
    // A function-local static is initialised once even when threads race, and a null result is
    // kept too, so a missing library is not looked for again.
    static CurlLibrary const* const library = []() -> CurlLibrary const* {
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        // Static so the returned pointer stays valid after the lambda returns.
        static CurlLibrary loaded;
        bool complete = load_symbol(handle, "curl_global_init", loaded.global_init)
            && load_symbol(handle, "curl_easy_init", loaded.easy_init)
            && load_symbol(handle, "curl_easy_cleanup", loaded.easy_cleanup)
            && load_symbol(handle, "curl_easy_setopt", loaded.easy_setopt)
            && load_symbol(handle, "curl_easy_perform", loaded.easy_perform)
            && load_symbol(handle, "curl_easy_getinfo", loaded.easy_getinfo)
            && load_symbol(handle, "curl_easy_strerror", loaded.easy_strerror);
        // Any missing symbol or a failed global set-up makes the whole library count as absent.
        if (!complete || loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &loaded;
    }();
    return library;
}

// One GET over HTTPS with the certificate checked. The error is a short description of what went wrong.
base::Status<std::string> fetch(std::string const& url, CurlUpdater::Setup const& setup, Transfer& transfer, long timeout_seconds)
{
    auto const* library = curl_library();
    if (!library)
        return base::err(std::string("the network library could not be loaded"));
    // The handle is released through easy_cleanup on every return path.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(library->easy_init(), library->easy_cleanup);
    if (!curl)
        return base::err(std::string("the network library did not start"));
    auto* handle = curl.get();
    // curl writes here only on failure; zero-filled so an untouched buffer reads as empty and
    // easy_strerror is used instead.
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
    // Only with a bundle given; otherwise curl's default trust store stays in use.
    if (configured && setup.ca_bundle)
        configured = library->easy_setopt(handle, CURLOPT_CAINFO, setup.ca_bundle->c_str()) == CURLE_OK;
    if (!configured)
        return base::err(std::string("the network library refused its settings"));

    auto code = library->easy_perform(handle);
    // Checked before the curl code because an abort from on_body surfaces as a generic write
    // error, while CURLE_FILESIZE_EXCEEDED covers a size the server announced in advance.
    if (transfer.over_limit || code == CURLE_FILESIZE_EXCEEDED)
        return base::err("it is larger than " + size_text(transfer.limit));
    if (transfer.sink_failed)
        return base::err(std::string("it could not be stored"));
    if (code != CURLE_OK)
        return base::err(std::string(error_text[0] ? error_text : library->easy_strerror(code)));
    long status = 0;
    library->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // FAILONERROR already fails statuses of 400 and above; this also refuses any other non-200
    // final answer after redirects.
    if (status != 200)
        return base::err("the server answered " + std::to_string(status));
    return base::Empty {};
}

// The package while it is neither verified nor installed: closed and removed unless it was renamed into place.
class TemporaryFile {
public:
    // Takes ownership of an already open descriptor and of the path it was created at.
    TemporaryFile(int fd, std::string path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_installed)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::string const& path() const { return m_path; }
    // m_fd is cleared before closing so the destructor never closes it again, even when this close
    // fails.
    [[nodiscard]] bool close()
    {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    // Must follow a successful rename: the temporary path then no longer names the package and
    // must not be unlinked.
    void set_installed() { m_installed = true; }

private:
    int m_fd { -1 };
    std::string m_path;
    bool m_installed { false };
};

void sync_folder(std::filesystem::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Best effort: the rename has happened; this only hurries it to the disk.
    (void)::fsync(fd);
    ::close(fd);
}

// Holds the manifest of one offered release and the updater's shared Setup, which keeps the
// settings and slot alive after the updater is gone.
class CurlPendingUpdate final : public PendingUpdate {
public:
    CurlPendingUpdate(std::shared_ptr<CurlUpdater::Setup const> setup, UpdateManifest manifest)
        : m_setup(std::move(setup))
        , m_manifest(std::move(manifest))
    {
    }

    [[nodiscard]] std::string version() const override { return m_manifest.version_text; }

    [[nodiscard]] base::Status<std::string> download_and_install() override
    {
        // One install at a time: a second one would download beside the first and could be overtaken by
        // its restart, leaving its unverified package behind.
        auto& slot = *m_setup->install_slot;
        // The slot is shared through Setup, so pending updates from any check of this updater
        // contend for it.
        if (!slot.try_take())
            return base::err(std::string("another update is being installed"));
        auto installed = install();
        // On success the slot stays taken, refusing every later install attempt that shares it.
        if (!installed)
            slot.give_back();
        return installed;
    }

private:
    [[nodiscard]] base::Status<std::string> install()
    {
        auto const& target = m_setup->install_target;
        auto folder = target.parent_path();
        if (folder.empty())
            folder = ".";
        // Beside the installed program, so the final rename stays within one file system and is atomic.
        auto pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
        // mkostemp replaces the Xs in pattern in place, so pattern is the real path afterwards.
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return base::err("the update cannot be written beside the installed program: " + errno_text(errno));
        TemporaryFile package(fd, pattern);

        // Kept apart because fetch reports a failed write only as "could not be stored"; the errno
        // text is more useful.
        int write_error = 0;
        Transfer transfer {
            [&](char const* data, std::size_t length) { return write_all(package.fd(), data, length, write_error); },
            MAX_PACKAGE_BYTES,
        };
        auto fetched = fetch(m_manifest.url, *m_setup, transfer, PACKAGE_TIMEOUT_SECONDS);
        if (!fetched) {
            auto reason = write_error ? errno_text(write_error) : fetched.error();
            return base::err("the update package could not be downloaded: " + reason);
        }

        // Nothing is made executable, let alone installed, before the signature holds.
        auto verified = verify_minisign_signature(m_setup->settings.public_key, m_manifest.signature, package.fd());
        if (!verified)
            return base::err(verified.release_error());
        // The manifest itself is not signed: only the trusted comment says which release the package is, so
        // an older signed package offered under a newer version is refused here.
        auto expected = release_comment(m_setup->product, m_manifest.version_text);
        if (m_manifest.signature.trusted_comment != expected)
            return base::err("the update package is not signed as " + expected);

        // fsync before close and rename, so the renamed file's contents are on disk; errno is that
        // of whichever step failed first.
        if (::fchmod(package.fd(), 0755) != 0 || ::fsync(package.fd()) != 0 || !package.close())
            return base::err("the update could not be installed: " + errno_text(errno));
        // On failure the destructor removes the temporary file and the target is not replaced.
        if (::rename(package.path().c_str(), target.c_str()) != 0)
            return base::err("the update could not be installed: " + errno_text(errno));
        package.set_installed();
        sync_folder(folder);
        return base::Empty {};
    }

    std::shared_ptr<CurlUpdater::Setup const> m_setup;
    UpdateManifest m_manifest;
};

}

// The key line decodes to 42 bytes: two algorithm bytes, the 8-byte key id at offset 2 and the
// 32-byte key at offset 10.
base::Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    // Exactly two lines once trailing empty lines are dropped; the untrusted comment's text is not
    // used.
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX))
        return base::err(std::string("expected a comment line and a key line"));
    auto record = decode_base64_exact<42>(lines[1]);
    if (!record)
        return base::err(std::string("the key line is not a Base64 key record"));
    if ((*record)[0] != 'E' || (*record)[1] != 'd')
        return base::err(std::string("the key is not an Ed25519 key"));
    MinisignPublicKey key;
    std::copy_n(record->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(record->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

base::Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX) || !lines[2].starts_with(TRUSTED_COMMENT_PREFIX))
        return base::err(std::string("expected a comment, a signature, a trusted comment and its signature"));
    // 74 bytes: two algorithm bytes, the 8-byte key id at offset 2 and the 64-byte signature at
    // offset 10.
    auto record = decode_base64_exact<74>(lines[1]);
    if (!record)
        return base::err(std::string("the signature line is not a Base64 signature record"));
    auto global = decode_base64_exact<64>(lines[3]);
    if (!global)
        return base::err(std::string("the trusted comment's signature is not Base64 of a signature"));

    MinisignSignature signature;
    // "ED" marks a signature over the file's BLAKE2b digest, "Ed" one over the raw bytes.
    if ((*record)[0] == 'E' && (*record)[1] == 'D')
        signature.algorithm = MinisignSignature::Algorithm::Prehashed;
    else if ((*record)[0] == 'E' && (*record)[1] == 'd')
        signature.algorithm = MinisignSignature::Algorithm::Legacy;
    else
        return base::err(std::string("the signature algorithm is not supported"));
    std::copy_n(record->begin() + 2, signature.key_id.size(), signature.key_id.begin());
    std::copy_n(record->begin() + 10, signature.signature.size(), signature.signature.begin());
    // The comment text without its prefix is what the global signature covers.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_COMMENT_PREFIX.size()));
    signature.global_signature = *global;
    return signature;
}

base::Status<std::string> verify_minisign_signature(MinisignPublicKey const& key, MinisignSignature const& signature, int fd)
{
    // sodium_init may run on every check; only a negative result is a failure.
    if (sodium_init() < 0)
        return base::err(std::string("the update's signature cannot be checked: the crypto library did not start"));
    // A signature naming another key id is refused before any file is read.
    if (signature.key_id != key.key_id)
        return base::err(std::string("the update package is signed with another key"));

    int read_error = 0;
    bool file_verified = false;
    if (signature.algorithm == MinisignSignature::Algorithm::Prehashed) {
        crypto_generichash_state state;
        // Unkeyed BLAKE2b with the largest output, 64 bytes, as the prehashed form signs.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        if (!read_chunks(fd, [&](std::uint8_t const* data, std::size_t length) { crypto_generichash_update(&state, data, length); }, read_error))
            return base::err("the update package cannot be read: " + errno_text(read_error));
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
        crypto_generichash_final(&state, digest.data(), digest.size());
        file_verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
    } else {
        // The legacy form signs the bytes themselves, so the whole file is in memory for the check.
        std::vector<std::uint8_t> bytes;
        bool too_large = false;
        bool read = read_chunks(fd, [&](std::uint8_t const* data, std::size_t length) {
            // Once too large, further chunks are skipped but the file is still read to its end;
            // the flag is checked afterwards.
            if (too_large || length > MAX_PACKAGE_BYTES - bytes.size()) {
                too_large = true;
                return;
            }
            bytes.insert(bytes.end(), data, data + length);
        }, read_error);
        if (!read)
            return base::err("the update package cannot be read: " + errno_text(read_error));
        if (too_large)
            return base::err(std::string("the update package is too large to check"));
        file_verified = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data()) == 0;
    }
    if (!file_verified)
        return base::err(std::string("the update package's signature does not verify"));

    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // text.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
        return base::err(std::string("the update signature's trusted comment does not verify"));
    return base::Empty {};
}

base::Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text)
{
    // Parsing without exceptions: malformed text yields a discarded value rather than throwing.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return base::err(std::string("it is not a JSON object"));
    // A field that is absent or not a string counts as missing.
    auto text_field = [&](char const* name) -> std::optional<std::string> {
        auto found = json.find(name);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto version_text = text_field("version");
    auto url = text_field("url");
    auto signature_text = text_field("signature");
    if (!version_text || !url || !signature_text)
        return base::err(std::string("it needs the texts \"version\", \"url\" and \"signature\""));

    auto version = context::parse_semantic_version(*version_text);
    if (!version)
        return base::err("its version is not valid: " + version.release_error());
    if (!starts_with_https(*url))
        return base::err(std::string("its package address is not an https address"));
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature)
        return base::err("its signature is not valid: " + signature.release_error());
    // version_text is kept verbatim as well, since the trusted comment must match the exact text
    // rather than the parsed version.
    return UpdateManifest { std::move(*version_text), std::move(*version), std::move(*url), std::move(*signature) };
}

base::Result<UpdaterSettings, std::string> read_updater_settings(nlohmann::json const& settings)
{
    if (!settings.is_object())
        return base::err(std::string("the updater settings are not an object"));
    auto endpoints = settings.find("endpoints");
    // Only the first endpoint is used, and it must be a string; later entries are not looked at.
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() || !endpoints->front().is_string())
        return base::err(std::string("the updater settings name no endpoint"));
    auto endpoint = endpoints->front().get<std::string>();
    if (!starts_with_https(endpoint))
        return base::err(std::string("the update endpoint is not an https address"));

    auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string())
        return base::err(std::string("the updater settings have no public key"));
    // pubkey is Base64 of the whole key file, so it is decoded twice: once to the file's text,
    // then its key line.
    auto key_file = decode_base64_text(pubkey->get<std::string>());
    if (!key_file)
        return base::err(std::string("the updater's public key is not Base64"));
    auto key = parse_minisign_public_key(*key_file);
    if (!key)
        return base::err("the updater's public key is not valid: " + key.release_error());
    return UpdaterSettings { std::move(endpoint), *key };
}

std::string release_comment(std::string_view product, std::string_view version_text)
{
    // Product and version joined by one space.
    return std::string(product) + " " + std::string(version_text);
}

CurlUpdater::CurlUpdater(Setup setup)
{
    // A caller without a slot of its own still installs one at a time through this updater.
    if (!setup.install_slot)
        setup.install_slot = std::make_shared<InstallSlot>();
    // Stored as const and shared, so pending updates can outlive the updater without copying
    // Setup.
    m_setup = std::make_shared<Setup const>(std::move(setup));
}

base::Result<std::unique_ptr<PendingUpdate>, std::string> CurlUpdater::check()
{
    std::string body;
    Transfer transfer {
        [&](char const* data, std::size_t length) {
            body.append(data, length);
            return true;
        },
        MAX_MANIFEST_BYTES,
    };
    auto fetched = fetch(m_setup->settings.endpoint, *m_setup, transfer, MANIFEST_TIMEOUT_SECONDS);
    if (!fetched)
        return base::err("the update manifest could not be fetched: " + fetched.error());
    auto manifest = parse_update_manifest(body);
    if (!manifest)
        return base::err("the update manifest cannot be read: " + manifest.release_error());
    // Equal or older versions yield an empty pointer, a success that means no update is offered.
    if (context::compare_semantic_versions(manifest->version, m_setup->current_version) != std::strong_ordering::greater)
        return std::unique_ptr<PendingUpdate> {};
    return std::unique_ptr<PendingUpdate>(std::make_unique<CurlPendingUpdate>(m_setup, std::move(*manifest)));
}

}
