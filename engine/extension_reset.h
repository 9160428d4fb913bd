// The reset of the engine's extension point for tests, apart from engine/extension.h so that the many
// files behind that header do not depend on it.
#pragma once

// Takes every registration back: a test that installed the subsystems leaves the next test the engine as
// a fresh program has it, so that a registration of the next test's own meets no earlier owner of a query.
void unregister_all_extensions();
