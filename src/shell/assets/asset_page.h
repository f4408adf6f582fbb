// The asset table of the page's build folder (KARVELO_PAGE_DIR), generated at build time by
// karvelo-embed-assets; static data, safe from any thread.
#pragma once

#include "shell/assets/asset_store.h"

namespace karvelo::shell {

const AssetTable& page_asset_table();

}  // namespace karvelo::shell
