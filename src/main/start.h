#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/locked.h"
#include "base/result.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "platform/app.h"

namespace shell {

// The context is built on a thread of its own with a larger stack than the platform's default.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8'388'608;
using platform::START_FAILURE_EXIT_STATUS;

using ContextResult = base::Result<std::unique_ptr<context::AppContext>, std::string>;
// Shared by start-up and the context thread; empty until the thread has stored its result.
using ContextJoinSlot = base::Locked<std::optional<ContextResult>>;

using ContextBuilder = void (*)(std::unique_ptr<context::AppContext>& place, context::AssetMap assets);

// Hands its arguments to the context builder unchanged, so the builder's failures name this module.
void build_app_context_shim(std::unique_ptr<context::AppContext>& place, context::AssetMap assets);

// The context thread's body: builds the context and stores it, or the failure that stopped it, in the slot.
void app_context_thread_entry(context::AssetMap assets, std::shared_ptr<ContextJoinSlot> slot,
    ContextBuilder build = build_app_context_shim);

// Assembles the application on the builder and runs it; returns the status the process ends with, which
// the process entry hands on: 0 once the application has quit or this launch has handed over, else
// START_FAILURE_EXIT_STATUS after one line on standard error. Tests hand in their own context builder.
int run_app_on(platform::AppBuilder&, ContextBuilder build = build_app_context_shim);

}
