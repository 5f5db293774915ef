#include "ApiClient/Views/ApiClientStyle.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace ApiClientStyle {

// The app's one accent, so the client's selected tabs and send button are the blue of the window's own.
QColor gradientStart() {
    return accent().lighter(112);
}
QColor gradientEnd() {
    return accent();
}
QColor accent() {
    return QApplication::palette().color(QPalette::Highlight);
}
QColor blue() {
    return QColor::fromRgbF(0.15f, 0.47f, 0.86f);
}
QColor addBlue() {
    static const QColor color = blue();
    return color;
}

QColor methodColor(const QString& method) {
    const QString m = method.toUpper();
    if (m == QLatin1String("GET"))
        return QColor::fromRgbF(0.33f, 0.72f, 0.44f);
    if (m == QLatin1String("POST"))
        return QColor::fromRgbF(0.99f, 0.50f, 0.26f);
    if (m == QLatin1String("PUT"))
        return QColor::fromRgbF(0.96f, 0.45f, 0.33f);
    if (m == QLatin1String("PATCH"))
        return QColor::fromRgbF(0.72f, 0.45f, 0.92f);
    if (m == QLatin1String("DELETE"))
        return QColor::fromRgbF(0.93f, 0.35f, 0.35f);
    return QColor::fromRgbF(0.55f, 0.58f, 0.65f);
}

QColor methodTextColor(const QString& method) {
    return ReadableColor::shadeIn(methodColor(method), QApplication::palette());
}

QColor statusColor(qint64 code) {
    if (code >= 200 && code <= 299)
        return QColor::fromRgbF(0.13f, 0.75f, 0.42f);
    if (code >= 300 && code <= 399)
        return QColor::fromRgbF(0.92f, 0.67f, 0.13f);
    if (code >= 400 && code <= 599)
        return QColor::fromRgbF(0.93f, 0.35f, 0.35f);
    return secondaryColor();
}

QColor secondaryColor() {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}
// The faintest grey the client draws; its captions and empty states still read at 4.5 : 1 in either theme.
QColor tertiaryColor() {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}
QColor separatorColor() {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.12f);
    return c;
}
QColor controlBackground() {
    return QApplication::palette().color(QPalette::Base);
}
QColor textBackground() {
    return QApplication::palette().color(QPalette::Base);
}
QColor windowBackground() {
    return QApplication::palette().color(QPalette::Window);
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont monoFont(int pixelSize, QFont::Weight weight) {
    QFont f = monospaceFont();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QString css(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF() * alpha, 0, 'f', 3);
}

QPushButton* removeRowIcon(double opacity) {
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QColor color = secondaryColor();
    color.setAlphaF(color.alphaF() * opacity / 0.55);
    button->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), color, 14));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(18, 18);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

QLabel* label(const QString& text, const QFont& textFont, const QColor& color) {
    auto* label = new QLabel(text);
    label->setFont(textFont);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return label;
}

QLabel* envSectionCaption(const QString& title, int pixelSize, double tracking) {
    auto* label = new QLabel(title);
    QFont f = font(pixelSize, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(tertiaryColor())));
    return label;
}

void bodyTypePickerOptions(QComboBox* picker, const QList<RequestBodyType>& types) {
    for (RequestBodyType type : types)
        picker->addItem(rawValue(type), QVariant::fromValue(static_cast<int>(type)));
}

RequestBodyType bodyTypeAt(const QComboBox* picker, int index) {
    return static_cast<RequestBodyType>(picker->itemData(index).toInt());
}

} // namespace ApiClientStyle
