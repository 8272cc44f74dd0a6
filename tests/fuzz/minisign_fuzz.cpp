// Feeds arbitrary bytes to the readers of signature files, public-key files and Base64 texts, and checks
// what they read against a fixed key and message. Besides crashes and sanitizer reports it stops on a
// Base64 text that decodes although it is not the one canonical text of its bytes: a reader that took
// two texts for one key or signature would let a changed file pass as the signed one.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sodium.h>

#include "update/minisign.h"

namespace {

void fail(char const* what, std::string_view input, std::string_view detail)
{
    std::fprintf(stderr, "%s\n  input:  \"%.*s\"\n  detail: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data(),
        static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string encode_base64(std::string_view bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

// A fixed key pair's public half, made once from a fixed seed.
update::MinisignPublicKey const& fixed_key()
{
    static update::MinisignPublicKey const key = [] {
        if (sodium_init() < 0)
            std::abort();
        update::MinisignPublicKey made;
        unsigned char seed[crypto_sign_SEEDBYTES] = { 7 };
        unsigned char secret[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(made.key.data(), secret, seed);
        made.key_id = { 1, 2, 3, 4, 5, 6, 7, 8 };
        return made;
    }();
    return key;
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);

    if (auto decoded = update::decode_base64(input)) {
        auto canonical = encode_base64(*decoded);
        if (canonical != input)
            fail("a Base64 text decodes although it is not the canonical text of its bytes", input, canonical);
    }

    (void)update::parse_minisign_public_key(input);

    if (auto signature = update::parse_minisign_signature(input)) {
        if (signature->trusted_comment.find('\n') != std::string::npos)
            fail("the trusted comment holds a line end", input, signature->trusted_comment);
        // The id must match for the check to reach the signatures themselves.
        signature->key_id = fixed_key().key_id;
        std::string_view message = "fixture";
        auto verified = update::verify_minisign_signature(fixed_key(), *signature, [&](auto const& consume) -> base::Status<std::string> {
            consume(reinterpret_cast<std::uint8_t const*>(message.data()), message.size());
            return base::Empty {};
        });
        if (verified)
            fail("a signature that no one made with the fixed key verifies", input, "");
    }
    return 0;
}
