#pragma once

#include <memory>

#include "platform/app.h"

namespace platform {

// The process entry's two steps that depend on the desktop; the web-view shell puts them together with
// the desktop's services, so the entry itself knows no toolkit.

// Run first thing at start, before anything starts a child: after a restart, the earlier program's
// helpers are still this process's children, and are collected here.
void prepare_desktop_process();

// The application builder over the desktop's web-view shell and services.
[[nodiscard]] std::unique_ptr<AppBuilder> make_desktop_app_builder();

}
