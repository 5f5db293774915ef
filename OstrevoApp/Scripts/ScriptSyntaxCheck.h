#pragma once

#include <QString>

#include <optional>

// Whether a script compiles, found by parsing it without running any of it. Makes a JavaScript engine of
// its own on the calling thread. The engine's error text with its line, or nothing when the script compiles.
std::optional<QString> scriptSyntaxError(const QString& code);
