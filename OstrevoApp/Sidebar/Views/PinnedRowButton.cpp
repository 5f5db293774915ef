#include "Sidebar/Views/PinnedRowButton.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/ReturnClicks.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

PinnedRowButton::PinnedRowButton(Kind kind, const QString& text, bool selected, bool indented,
                                 QWidget* parent)
    : QAbstractButton(parent), kind_(kind), selected_(selected), indented_(indented) {
    setText(text);
    setToolTip(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    clickOnReturn(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QFont PinnedRowButton::textFont() const {
    if (kind_ == Kind::pattern) {
        QFont font = monospaceFont();
        font.setPointSizeF(10);
        return font;
    }
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    return font;
}

QSize PinnedRowButton::sizeHint() const {
    const int vertical = kind_ == Kind::pattern ? 5 : 6;
    return QSize(120, int(QFontMetricsF(textFont()).height()) + 2 * vertical);
}

void PinnedRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill);
    }
    const qreal left = kind_ == Kind::pattern && indented_ ? 24 : 12;
    const qreal mid = height() / 2.0;
    const QString symbol =
        kind_ == Kind::pattern ? QStringLiteral("waveform.path") : QStringLiteral("folder");
    const QColor symbolColor = kind_ == Kind::group && selected_ ? accent : secondary;
    p.drawPixmap(QPointF(left, mid - 6), symbolPixmap(symbol, symbolColor, 12, devicePixelRatioF()));
    qreal right = width() - 12;
    if (selected_) {
        p.drawPixmap(QPointF(right - 12, mid - 6),
                     symbolPixmap(QStringLiteral("checkmark.circle.fill"), accent, 12, devicePixelRatioF()));
        right -= 18;
    }
    const QFont font = textFont();
    const QRectF area(left + 18, 0, right - left - 18, height());
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(text(), Qt::ElideRight, area.width()));
}
