#include "BodyPreview/Views/ImagePreview.h"
#include "Platform/NumberText.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

ImagePreview::ImagePreview(const QImage& thumbnail, const QStringList& captions, const QStringList& warnings,
                           QWidget* parent)
    : QScrollArea(parent), captions_(captions + warnings) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* image = new QLabel(content);
    const int width = std::min(thumbnail.width(), 480);
    image->setPixmap(
        QPixmap::fromImage(thumbnail.scaledToWidth(std::max(width, 1), Qt::SmoothTransformation)));
    column->addWidget(image, 0, Qt::AlignLeft);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    const auto addCaption = [&](const QString& text, const QColor& color) {
        auto* label = new QLabel(text, content);
        QFont font = label->font();
        font.setPointSizeF(10);
        label->setFont(font);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
        texts->addWidget(label);
    };
    for (const QString& line : captions) {
        addCaption(line, secondary);
    }
    for (const QString& line : warnings) {
        addCaption(line, QColor(255, 149, 0));
    }
    column->addLayout(texts);
    column->addStretch();
    setWidget(content);
}

QString ImagePreview::sizeLine(qint64 bytes, const QSize& originalSize) {
    return QStringLiteral("%1 bytes \u00b7 %2\u00d7%3 px")
        .arg(Platform::countText(bytes))
        .arg(originalSize.width())
        .arg(originalSize.height());
}
