#pragma once

#include "WebSocket/WsFrame.h"

#include <QWidget>

namespace Platform {
class Scheduler;
}
class QLabel;
class QPushButton;
class QTextEdit;

// The selected frame: direction, badge, full date, Copy, its fields and the whole payload.
class FrameDetailView : public QWidget {
    Q_OBJECT

public:
    explicit FrameDetailView(Platform::Scheduler& scheduler, QWidget* parent = nullptr);

    void setFrame(const WsFrame& frame);
    const WsFrame& frame() const { return frame_; }
    bool copied() const { return copied_; }
    void copyPayload();

    QString payloadShown() const;

private:
    void setCopied(bool copied);

    Platform::Scheduler& scheduler_;
    WsFrame frame_;
    bool copied_ = false;
    QWidget* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* date_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* ordinal_ = nullptr;
    QLabel* fin_ = nullptr;
    QWidget* truncation_ = nullptr;
    QTextEdit* payload_ = nullptr;
};
