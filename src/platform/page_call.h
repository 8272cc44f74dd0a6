#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class App;
class Window;

using RawBytes = std::vector<std::uint8_t>;
// A page call carries one JSON argument object or a raw byte payload.
using Payload = std::variant<nlohmann::json, RawBytes>;

// The answer to one page call: resolves or rejects the page's promise exactly once.
class Reply {
public:
    using Sink = std::function<void(bool resolved, nlohmann::json value)>;

    Reply() = default;
    explicit Reply(Sink sink)
        : m_sink(std::move(sink))
    {
    }
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;

    void resolve(nlohmann::json value) { answer(true, std::move(value)); }
    void reject(nlohmann::json value) { answer(false, std::move(value)); }

private:
    void answer(bool resolved, nlohmann::json value)
    {
        // A second answer is dropped: the page's promise can settle only once.
        if (!m_sink)
            return;
        auto sink = std::move(m_sink);
        m_sink = nullptr;
        sink(resolved, std::move(value));
    }

    Sink m_sink;
};

struct PageCall {
    std::string command;
    Payload payload;
    std::shared_ptr<Window> window; // the calling web view's window
    App* app { nullptr };           // lives for the whole run
    Reply reply;
};

}
