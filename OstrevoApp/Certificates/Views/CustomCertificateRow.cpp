#include "Certificates/Views/CustomCertificateRow.h"

#include "Platform/PlatformTexts.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/SecondaryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

CustomCertificateRow::CustomCertificateRow(const ImportedCustomCertificate& record, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("certificateRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(10);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    auto* name = new QLabel(record.displayName, this);
    name->setObjectName(QStringLiteral("certificateName"));
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    line->addWidget(name);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("trustBadge"));
    const bool trusted = record.isTrustedInKeychain;
    const QColor badgeColor = trusted ? QColor(52, 199, 89) : QColor(255, 149, 0);
    const QString symbol = trusted ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill");
    const QPixmap pixmap = symbolPixmap(symbol, badgeColor, 14, devicePixelRatioF());
    if (!pixmap.isNull()) {
        badge_->setPixmap(pixmap);
    } else {
        // A glyph in the same colour where the symbol set has no drawing for it.
        badge_->setText(trusted ? QStringLiteral("\u2714") : QStringLiteral("\u26A0"));
        badge_->setStyleSheet(QStringLiteral("color: %1;").arg(badgeColor.name()));
    }
    badge_->setToolTip(trusted ? Platform::platformText(QStringLiteral("Trusted in Keychain")) : QStringLiteral("Not trusted yet"));
    line->addWidget(badge_);
    line->addStretch(1);
    column->addLayout(line);
    auto* fingerprint = new QLabel(shortFingerprint(record.fingerprintSHA256), this);
    fingerprint->setObjectName(QStringLiteral("shortFingerprint"));
    QFont mono = monospaceFont();
    mono.setPointSizeF(mono.pointSizeF() * 0.8);
    fingerprint->setFont(mono);
    setSecondaryText(fingerprint);
    column->addWidget(fingerprint);
    row->addLayout(column, 1);
    const QColor ink = palette().color(QPalette::WindowText);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("copyFingerprintButton"));
    copy_->setAutoRaise(true);
    copy_->setIcon(symbolIcon(QStringLiteral("doc.on.doc"), ink, 14));
    copy_->setToolTip(QStringLiteral("Copy fingerprint"));
    connect(copy_, &QToolButton::clicked, this, &CustomCertificateRow::copyRequested);
    row->addWidget(copy_);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removeButton"));
    remove_->setAutoRaise(true);
    remove_->setIcon(symbolIcon(QStringLiteral("trash"), QColor(255, 59, 48), 14));
    connect(remove_, &QToolButton::clicked, this, &CustomCertificateRow::removeRequested);
    row->addWidget(remove_);
}

QString CustomCertificateRow::shortFingerprint(const QString& fingerprint) {
    return fingerprint.left(16) + QStringLiteral("...") + fingerprint.right(8);
}
