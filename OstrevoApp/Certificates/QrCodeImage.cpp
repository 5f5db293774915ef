#include "Certificates/QrCodeImage.h"

#include <qrencode.h>

namespace {
constexpr int moduleScale = 8;
constexpr int quietModules = 4;
} // namespace

QImage qrCodeImage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QRcode* code = QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code) {
        return {};
    }
    const int modules = code->width + 2 * quietModules;
    QImage image(modules * moduleScale, modules * moduleScale, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                for (int dy = 0; dy < moduleScale; ++dy) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine((y + quietModules) * moduleScale + dy));
                    for (int dx = 0; dx < moduleScale; ++dx) {
                        line[(x + quietModules) * moduleScale + dx] = qRgb(0, 0, 0);
                    }
                }
            }
        }
    }
    QRcode_free(code);
    return image;
}
