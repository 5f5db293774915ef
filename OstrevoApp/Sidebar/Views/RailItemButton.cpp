#include "Sidebar/Views/RailItemButton.h"

#include "Widgets/ReturnClicks.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

RailItemButton::RailItemButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    clickOnReturn(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RailItemButton::setOn(bool on) {
    if (on_ != on) {
        on_ = on;
        update();
    }
}

void RailItemButton::setTitle(const QString& title) {
    setText(title);
    update();
}

QSize RailItemButton::sizeHint() const {
    // Padding 4, tile 34, gap 5, up to two lines of 10-point text.
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    const int lines = singleLine_ ? 1 : 2;
    return QSize(80, 4 + 34 + 5 + int(QFontMetricsF(font).height() * lines) + 4);
}

void RailItemButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = emphasis_.isValid() ? emphasis_ : palette().color(QPalette::Highlight);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    const QColor ink = on_ ? accent : secondary;

    const QRectF tile((width() - 44) / 2.0, 4, 44, 34);
    if (on_) {
        QColor fill = accent;
        fill.setAlphaF(0.15f);
        QPainterPath path;
        path.addRoundedRect(tile, 9, 9);
        p.fillPath(path, fill);
    }
    const QPixmap glyph = symbolPixmap(symbol_, ink, 16, devicePixelRatioF());
    if (!glyph.isNull()) {
        p.drawPixmap(QPointF(tile.center().x() - 8, tile.center().y() - 8), glyph);
    }

    QFont font = QApplication::font();
    font.setPointSizeF(10);
    font.setWeight(on_ ? QFont::DemiBold : QFont::Normal);
    const QRectF textArea(2, tile.bottom() + 5, width() - 4, height() - tile.bottom() - 5 - 2);
    // What must fit on one line: the whole title, or its longest word where it may wrap.
    QString widest = text();
    if (!singleLine_) {
        const QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QFontMetricsF metrics(font);
        for (const QString& word : words) {
            if (widest == text() || metrics.horizontalAdvance(word) > metrics.horizontalAdvance(widest)) {
                widest = word;
            }
        }
    }
    // Shrink to at most 80 % before eliding.
    for (qreal scale = 1.0; scale >= 0.8; scale -= 0.05) {
        font.setPointSizeF(10 * scale);
        if (QFontMetricsF(font).horizontalAdvance(widest) <= textArea.width()) {
            break;
        }
    }
    p.setFont(font);
    p.setPen(ink);
    const bool wraps = !singleLine_ && QFontMetricsF(font).horizontalAdvance(widest) <= textArea.width();
    const QString shown =
        wraps ? text() : QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textArea.width());
    p.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop | (wraps ? Qt::TextWordWrap : 0), shown);
}
