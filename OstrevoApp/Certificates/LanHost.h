#pragma once

#include <QString>

// Any thread. The preferred host trimmed, unless it is empty or names this machine only; then the address
// other devices reach this machine at (Platform::primaryAddress) when there is one.
QString chooseLanHost(const QString& preferredHost);
