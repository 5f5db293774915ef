#pragma once

#include <QString>

// Tests measure what they draw, so they draw with font files of their own (fonts-dejavu-core, of the test
// set) rather than whatever this machine's desktop would choose. Call once, after the application is made
// and before anything is drawn; the error says which file is missing.
bool useTestFonts(QString* error);

// Threads that laid out text keep caches of the loaded fonts until they end; call before the application
// goes, so they end while the fonts are still there rather than after.
void endThreadsHoldingTestFonts();
