#pragma once

#include <QLabel>

// A link's QR code, 118 points square on white, drawn without smoothing; "QR unavailable" when it cannot be
// made.
class QrCodeView : public QLabel {
    Q_OBJECT

public:
    explicit QrCodeView(QWidget* parent = nullptr);

    void setLink(const QString& link);
    bool showsCode() const { return showsCode_; }

private:
    bool showsCode_ = false;
};
