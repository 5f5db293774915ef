#pragma once

#include <QWidget>

#include <QUrl>

class QLabel;
class QPushButton;
class QrCodeView;

// The QR code of a download link beside the link itself and buttons to copy or open it.
class DeviceLinkRow : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString caption;
        QString copy;
        QString open;
        int linkLines = 3;
    };
    DeviceLinkRow(const Texts& texts, QWidget* parent = nullptr);

    void setLink(const QUrl& url);
    QrCodeView* qrCodeView() const { return qr_; }

private:
    QrCodeView* qr_;
    QLabel* link_;
    QUrl url_;
};
