#pragma once

#include "BodyPreview/PreviewScheduler.h"

#include <QBuffer>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <vector>

// A clock the test moves by hand: tasks run when advance() passes their due time, in due order.
class FakeScheduler {
public:
    PreviewScheduler scheduler() {
        return [this](int delayMs, QObject* context, std::function<void()> task) {
            tasks_.push_back({now_ + delayMs, QPointer<QObject>(context), std::move(task)});
        };
    }
    void advance(int ms) {
        const int target = now_ + ms;
        while (true) {
            auto next = tasks_.end();
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (it->due <= target && (next == tasks_.end() || it->due < next->due)) {
                    next = it;
                }
            }
            if (next == tasks_.end()) {
                break;
            }
            Task task = std::move(*next);
            tasks_.erase(next);
            now_ = task.due;
            if (task.context) {
                task.run();
            }
        }
        now_ = target;
    }
    size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        int due;
        QPointer<QObject> context;
        std::function<void()> run;
    };
    int now_ = 0;
    std::vector<Task> tasks_;
};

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
