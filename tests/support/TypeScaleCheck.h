#pragma once

#include "Widgets/PillButton.h"
#include "Widgets/TypeScale.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabBar>

#include <set>

// Every text shown under root whose size is not a step of the type scale, with what shows it.
inline QStringList offTypeScale(QWidget* root) {
    using TypeScale::Role;
    const std::set<qreal> steps = {TypeScale::pointSize(Role::title), TypeScale::pointSize(Role::heading),
                                   TypeScale::pointSize(Role::body), TypeScale::pointSize(Role::label),
                                   TypeScale::pointSize(Role::caption)};
    QStringList off;
    const auto check = [&](QWidget* widget, const QString& text, const QFont& font) {
        if (!text.trimmed().isEmpty() && !steps.count(font.pointSizeF())) {
            off << QStringLiteral("%1 \"%2\": %3 pt")
                       .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(30))
                       .arg(font.pointSizeF());
        }
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        if (auto* pill = qobject_cast<PillButton*>(widget)) {
            check(pill, pill->text(), pill->labelFont());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            check(label, label->text(), label->font());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            check(button, button->text(), button->font());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            check(field, field->text() + field->placeholderText(), field->font());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            check(combo, combo->currentText(), combo->font());
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            check(tabs, tabs->tabText(0), tabs->font());
        }
    }
    return off;
}
