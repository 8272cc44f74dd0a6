#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/page_call.h"

namespace shell {

// Page arguments come from an untrusted page. Each reader takes the value of one key of the call's
// argument object; the error is the whole rejection text for the page.
[[nodiscard]] base::Result<std::string, std::string> read_text_argument(platform::PageCall const&, std::string_view key);
// A JSON integer in the signed 64-bit range; no fraction, no exponent, no string form.
[[nodiscard]] base::Result<std::int64_t, std::string> read_i64_argument(platform::PageCall const&, std::string_view key);

}
