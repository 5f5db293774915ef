#pragma once

#include "Widgets/TransferSymbols.h"

// Glyphs of documents, code, folders and sharing, in the same 16 by 16 box as the other symbols.
void addDocumentSymbols(QHash<QString, SymbolPainter>& table);
