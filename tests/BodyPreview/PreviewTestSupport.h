#pragma once

#include "ManualScheduler.h"

#include <QBuffer>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <vector>

inline QByteArray pngBytes(int width, int height, qsizetype padTo = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (padTo > bytes.size()) {
        bytes.append(QByteArray(padTo - bytes.size(), '\0')); // after IEND: decoders stop before it
    }
    return bytes;
}

// A PCM WAV of silence with the given number of sample frames (16-bit mono, 8 kHz).
inline QByteArray wavBytes(int frames) {
    QByteArray data(frames * 2, '\0');
    QByteArray out;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            out.append(char((v >> (8 * i)) & 0xff));
        }
    };
    const auto u16 = [&](quint16 v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    };
    out.append("RIFF");
    u32(36 + quint32(data.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.append("data");
    u32(quint32(data.size()));
    out.append(data);
    return out;
}
