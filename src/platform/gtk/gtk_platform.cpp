#include "platform/gtk/gtk_platform.h"

// Placeholder until the GTK platform lands.
namespace platform::gtk {
std::unique_ptr<AppBuilder> make_app_builder() { return nullptr; }
}
