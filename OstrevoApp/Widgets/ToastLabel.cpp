#include "Widgets/ToastLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

ToastLabel::ToastLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("toast"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(14, 8, 14, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette textPalette = palette();
    textPalette.setColor(QPalette::WindowText, Qt::white);
    setPalette(textPalette);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void ToastLabel::showMessage(const QString& text, int durationMs) {
    setText(text);
    reposition();
    show();
    raise();
    hideTimer_->start(durationMs);
}

void ToastLabel::reposition() {
    if (!parentWidget()) {
        return;
    }
    const int room = parentWidget()->width() - 48;
    const int width = std::min(std::max(room, 120), sizeHint().width() + 2);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((parentWidget()->width() - width) / 2, parentWidget()->height() - height - 24, width, height);
}

void ToastLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(plate, QColor(0, 0, 0, int(0.78 * 255)));
    painter.end();
    QLabel::paintEvent(event);
}
