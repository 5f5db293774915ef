#pragma once

#include <QToolButton>

// A small rounded icon button of the body previews' overlay (copy, expand, exit).
class IconChip : public QToolButton {
    Q_OBJECT

public:
    IconChip(const QString& symbol, const QString& tooltip, QWidget* parent = nullptr);
};
