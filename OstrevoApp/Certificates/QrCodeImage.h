#pragma once

#include <QImage>
#include <QString>

// The QR code of text (error correction M) as black modules on white, 8 pixels a module with a quiet zone;
// a null image when the text cannot be encoded.
QImage qrCodeImage(const QString& text);
