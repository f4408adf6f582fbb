// The asset table of the fixture page (tests/fixtures/page), embedded at build time, and the
// folder it was made from.
#pragma once

#include "shell/assets/asset_store.h"

namespace karvelo::shell::fixture {

const AssetTable& fixture_asset_table();

inline constexpr const char* kFixturePageDir = KARVELO_FIXTURE_PAGE_DIR;

}  // namespace karvelo::shell::fixture
