#pragma once

#include <QString>

namespace Platform {

// The texts of the system are written for macOS. Where one names a Mac tool, place, key or word, the Linux
// desktop gets its own words instead: this is the one table of such texts.
enum class TextFlavor { macOS, linuxDesktop };

// The flavour of this build (macOS on a Mac, the Linux desktop otherwise); tests may set it.
TextFlavor textFlavor();
void setTextFlavor(TextFlavor flavor);

// The text as this platform says it: unchanged on macOS, else the table's Linux words when it has them.
QString platformText(const QString& macText);

// Whether iOS simulators can run here (a Mac with Xcode).
bool hasIOSSimulator();

// The desktop's name of the network connection in use ("Wired connection 1", "Home"), empty when unknown.
QString connectionName();
// Replaces the name for tests; an empty function puts back the lookup.
void setConnectionNameLookup(QString (*lookup)());

} // namespace Platform
