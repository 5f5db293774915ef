#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// Badges shared by the rule panels (breakpoints, mocks, scripts).

// The colour of an HTTP method badge; the method is compared upper-cased, anything unknown is grey.
QColor methodBadgeColor(const QString& method);

// A small badge: the text verbatim, 9-point bold, in the colour, on the colour at 0.12 opacity with a
// corner radius of 4.
QLabel* tintedBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

// The rewrite and block rows' method badge: the method upper-cased, 9-point bold monospaced, in orange.
QLabel* methodBadge(const QString& method, QWidget* parent = nullptr);
