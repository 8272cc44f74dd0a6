#include "main/downloads.h"

namespace shell {

// FIXME: The main web view's download handler comes with the downloads; until then downloads take the
// platform's default.
void set_download_handlers(platform::WindowSettings&, platform::App&)
{
}

}
