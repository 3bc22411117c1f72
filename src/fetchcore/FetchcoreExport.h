#pragma once

// The link library is built with hidden symbols so that its private copies of shared helpers (the host map)
// never clash with the application's; only what carries this mark is visible to the application and tests.
#define FETCHCORE_EXPORT __attribute__((visibility("default")))
