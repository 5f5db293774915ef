#pragma once

#include "Widgets/TransferSymbols.h"

// Glyphs of the device and certificate guides: computers, phones, shields, seals and documents.
void addDeviceSymbols(QHash<QString, SymbolPainter>& table);
