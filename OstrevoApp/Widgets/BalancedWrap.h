#pragma once

#include <QFont>
#include <QString>

// The narrowest width, at most maxWidth, at which a word-wrapped text keeps the number of lines it has at
// maxWidth. Laid out at that width the lines come out even, so a paragraph never ends in a lone word.
int balancedWrapWidth(const QFont& font, const QString& text, int maxWidth);
