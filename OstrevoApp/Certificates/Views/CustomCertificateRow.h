#pragma once

#include "Certificates/CustomCertificateStore.h"

#include <QWidget>

class QLabel;
class QToolButton;

// One kept certificate: name, trust badge, shortened fingerprint, copy and remove buttons.
class CustomCertificateRow : public QWidget {
    Q_OBJECT

public:
    explicit CustomCertificateRow(const ImportedCustomCertificate& record, QWidget* parent = nullptr);

    // First 16 and last 8 characters around "...", overlapping for short texts.
    static QString shortFingerprint(const QString& fingerprint);

    QLabel* badge() const { return badge_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* removeButton() const { return remove_; }

signals:
    void copyRequested();
    void removeRequested();

private:
    QLabel* badge_;
    QToolButton* copy_;
    QToolButton* remove_;
};
