#include "Certificates/Views/QrCodeView.h"

#include "Certificates/QrCodeImage.h"

#include <QPixmap>

QrCodeView::QrCodeView(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("qrCodeView"));
    setFixedSize(118, 118);
    setAlignment(Qt::AlignCenter);
}

void QrCodeView::setLink(const QString& link) {
    const QImage image = qrCodeImage(link);
    showsCode_ = !image.isNull();
    if (!showsCode_) {
        setPixmap({});
        setText(QStringLiteral("QR unavailable"));
        setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,0.06); border-radius: 8px;"
                                     " color: rgba(0,0,0,0.55); }"));
        return;
    }
    setText({});
    setStyleSheet(QStringLiteral("QLabel { background: white; border: 1px solid rgba(0,0,0,0.15);"
                                 " border-radius: 8px; }"));
    // Sharp modules: a smoothed QR code reads worse.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(QSize(110, 110) * ratio, Qt::KeepAspectRatio, Qt::FastTransformation));
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}
