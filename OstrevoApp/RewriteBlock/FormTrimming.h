#pragma once

#include <QString>

// Removes spaces (any Unicode space separator) and tabs from both ends; line breaks stay, so a value that
// ends in one is kept as typed.
QString trimSpacesAndTabs(const QString& text);
