#pragma once

#include "hostra/asset_table.h"

// The page embedded in this executable; the product and the test harness link
// different tables under the same name.
hostra::EmbeddedAssets tide_page_assets();
