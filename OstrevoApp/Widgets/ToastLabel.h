#pragma once

#include <QLabel>

class QTimer;

// A short message on a rounded dark plate, centred near the bottom of its parent, that goes by itself.
class ToastLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int defaultDurationMs = 4000;

    explicit ToastLabel(QWidget* parent);

    void showMessage(const QString& text, int durationMs = defaultDurationMs);
    // Keeps its place when the parent changes size.
    void reposition();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* hideTimer_ = nullptr;
};
