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

// The page arguments of each command, read from the keys of the same names, in the order of the fields.
struct SetBadgeArgs {
    std::int64_t count { 0 };
};
struct NotifyMsgArgs {
    std::string title;
    std::string body;
};
struct OpenExternalArgs {
    std::string url;
};
struct OpenPreviewArgs {
    std::string url;
};
struct ExpectDownloadArgs {
    std::string name;
};
struct SetServerArgs {
    std::string url;
};

// The first field that cannot be read gives the rejection text.
template<typename Args>
[[nodiscard]] base::Result<Args, std::string> read_args(platform::PageCall const&);

template<>
base::Result<SetBadgeArgs, std::string> read_args(platform::PageCall const&);
template<>
base::Result<NotifyMsgArgs, std::string> read_args(platform::PageCall const&);
template<>
base::Result<OpenExternalArgs, std::string> read_args(platform::PageCall const&);
template<>
base::Result<OpenPreviewArgs, std::string> read_args(platform::PageCall const&);
template<>
base::Result<ExpectDownloadArgs, std::string> read_args(platform::PageCall const&);
template<>
base::Result<SetServerArgs, std::string> read_args(platform::PageCall const&);

}
