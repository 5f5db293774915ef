#include "RewriteBlock/Views/RewriteFormStyle.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/RulePalette.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>

namespace RewriteFormStyle {

namespace {
QLabel* styledLabel(const QString& text, qreal points, QFont::Weight weight, const QColor& color,
                    QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}
} // namespace

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    return styledLabel(text, 12, QFont::DemiBold, RulePalette::secondary(parent->palette()), parent);
}

QLabel* helpLabel(const QString& text, QWidget* parent) {
    return styledLabel(text, 10, QFont::Normal, RulePalette::secondaryText(parent->palette()), parent);
}

QLineEdit* monospacedField(qreal points, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    QFont mono = monospaceFont();
    mono.setPointSizeF(points);
    field->setFont(mono);
    field->setPlaceholderText(placeholder);
    return field;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, RulePalette::primary(parent->palette(), 0.12));
    line->setPalette(pal);
    return line;
}

} // namespace RewriteFormStyle
