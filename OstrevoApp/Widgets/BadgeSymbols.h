#pragma once

#include "Widgets/TransferSymbols.h"

// Glyphs of states and marks: the circled and filled badges, locks and pins, in the same 16 by 16
// box as the other symbols.
void addBadgeSymbols(QHash<QString, SymbolPainter>& table);
