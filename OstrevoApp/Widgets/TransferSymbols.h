#pragma once

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QString>

#include <functional>

// Glyphs of the frame views: transfer arrows and the plain check mark, in the same 16 by 16 box as the
// other symbols.
using SymbolPainter = std::function<void(QPainter&, const QColor&)>;
void addTransferSymbols(QHash<QString, SymbolPainter>& table);
