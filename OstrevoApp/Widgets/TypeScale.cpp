#include "Widgets/TypeScale.h"

#include <QApplication>
#include <QLabel>

namespace TypeScale {

qreal pointSize(Role role) {
    switch (role) {
    case Role::title:
        return 15;
    case Role::heading:
    case Role::body:
        return 13;
    case Role::label:
        return 12;
    case Role::caption:
        return 11;
    }
    return 13;
}

QFont::Weight weight(Role role) {
    switch (role) {
    case Role::title:
    case Role::heading:
    case Role::label:
        return QFont::DemiBold;
    case Role::body:
    case Role::caption:
        return QFont::Normal;
    }
    return QFont::Normal;
}

QFont font(Role role, const QFont& base) {
    QFont out = base;
    out.setPointSizeF(pointSize(role));
    out.setWeight(weight(role));
    return out;
}

QFont font(Role role) {
    return font(role, QApplication::font());
}

void apply(QWidget* widget, Role role) {
    widget->setFont(font(role, widget->font()));
}

QLabel* label(Role role, const QString& text, QWidget* parent) {
    auto* out = new QLabel(text, parent);
    out->setTextFormat(Qt::PlainText);
    out->setFont(font(role));
    if (role == Role::label || role == Role::caption) {
        out->setForegroundRole(QPalette::PlaceholderText);
    }
    return out;
}

} // namespace TypeScale
