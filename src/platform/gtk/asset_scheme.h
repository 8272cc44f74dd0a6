#pragma once

#include <webkit2/webkit2.h>

#include "context/assets.h"

namespace platform::gtk {

// Serves "tenru://localhost/..." from the asset table.
void register_asset_scheme(WebKitWebContext*, context::AssetMap const&);

}
