// Settings the web engine needs before the application object exists.
#pragma once

namespace tamvik {

// Turns the engine's sandbox off only when running as root (where it cannot start) and
// keeps the engine from background traffic of its own.
void prepareWebEngine();

} // namespace tamvik
