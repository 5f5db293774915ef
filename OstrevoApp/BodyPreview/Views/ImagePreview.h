#pragma once

#include <QImage>
#include <QScrollArea>
#include <QSize>
#include <QStringList>

// A body's image: the thumbnail (at most 480 wide) above its caption lines.
class ImagePreview : public QScrollArea {
    Q_OBJECT

public:
    ImagePreview(const QImage& thumbnail, const QStringList& captions, const QStringList& warnings,
                 QWidget* parent = nullptr);
    QStringList captions() const { return captions_; }

    // "N bytes · W×H px", width and height cut to whole numbers.
    static QString sizeLine(qint64 bytes, const QSize& originalSize);

private:
    QStringList captions_;
};
