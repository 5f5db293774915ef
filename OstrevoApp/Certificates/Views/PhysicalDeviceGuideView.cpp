#include "Certificates/Views/PhysicalDeviceGuideView.h"

#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/Views/CopyableRow.h"
#include "Certificates/Views/DeviceLinkRow.h"
#include "Certificates/Views/SetupStepCard.h"
#include "Platform/PlatformTexts.h"
#include "Widgets/HairlineRule.h"
#include "Widgets/PillButton.h"
#include "Widgets/SecondaryText.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// What the two phones' sheets say; their steps differ beyond the words only where the builders ask the
// device.
struct GuideTexts {
    QString objectName;
    QString title;
    QString symbol;
    int minimumHeight;
    QString installTitle;
    QString installBody;
    QString unavailable;
    DeviceLinkRow::Texts link;
    QString fallbackToggle;
    QString proxyTitle;
    QString proxyBody;
    QString serverLabel;
};

GuideTexts iPhoneTexts() {
    return {
        QStringLiteral("iosPhysicalDeviceSetupGuide"),
        QStringLiteral("iPhone Physical Device Setup"),
        QStringLiteral("iphone"),
        560,
        QStringLiteral("Install certificate via QR (Recommended)"),
        QString(),
        QStringLiteral("Certificate unavailable (start proxy first)"),
        {QStringLiteral("Scan with iPhone camera"), QStringLiteral("Copy Link"), QStringLiteral("Open Link"),
         3},
        QStringLiteral("QR not working? Click here."),
        QStringLiteral("Configure iPhone Wi-Fi Proxy"),
        QStringLiteral("On iPhone: Settings -> Wi-Fi -> (i) current network -> Configure Proxy -> Manual"),
        QStringLiteral("Server")};
}

GuideTexts androidTexts() {
    return {QStringLiteral("androidPhysicalDeviceSetupGuide"),
            QStringLiteral("Android Device Setup"),
            QStringLiteral("android"),
            520,
            Platform::platformText(QStringLiteral("Install the CA (QR \u2014 same Wi\u2011Fi)")),
            Platform::platformText(
                QStringLiteral("Connect your Mac and Android to the same Wi\u2011Fi. Scan the QR "
                               "or open the link on the phone to download quenloft-ca.crt.")) +
                QStringLiteral(
                    "\n\nThen: Settings \u2192 Security \u2192 Encryption & credentials \u2192 Install a "
                    "certificate \u2192 CA certificate (wording varies by OEM).\n\nNote: Many release "
                    "apps ignore user CAs unless they use a debug build or network security config."),
            QStringLiteral("Start the proxy first so the CA is available."),
            {QStringLiteral("Scan with Android camera or Chrome"), QStringLiteral("Copy link"),
             Platform::platformText(QStringLiteral("Open (Mac)")), 4},
            Platform::platformText(QStringLiteral("Save on this Mac instead\u2026")),
            QStringLiteral("Trust & proxy (reminder)"),
            QStringLiteral(
                "After install, some apps need a network security config or debug build to trust user "
                "CAs.\n\nFor Wi\u2011Fi proxy: Settings \u2192 Network & internet \u2192 Wi\u2011Fi "
                "\u2192 your network \u2192 edit \u2192 Advanced \u2192 Proxy \u2192 Manual. Use the host "
                "and port below (same as iPhone setup)."),
            QStringLiteral("Proxy host")};
}

QLabel* caption(const QString& text, QWidget* parent, const QString& name, bool secondary = true) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    if (secondary) {
        setSecondaryText(label);
    }
    return label;
}

QFrame* tintedBox(QWidget* parent, const QString& name, double opacity, int radius, int margin) {
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(128,128,128,%2); border-radius: %3px; }")
                           .arg(name)
                           .arg(opacity)
                           .arg(radius));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, margin, margin, margin);
    return box;
}

PillButton* plainButton(const QString& text, QWidget* parent) {
    auto* button = new PillButton(text, PillButtonStyle::Role::plain, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

PhysicalDeviceGuideView::PhysicalDeviceGuideView(PhysicalDeviceGuideModel* model, QWidget* parent)
    : QDialog(parent), model_(model) {
    const GuideTexts texts = isIPhone() ? iPhoneTexts() : androidTexts();
    setObjectName(texts.objectName);
    setWindowTitle(texts.title);
    setMinimumSize(640, texts.minimumHeight);
    model_->setParent(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    layout->addLayout(buildHeader(page));
    layout->addWidget(hairlineRule(page));
    layout->addWidget(buildInstallStep(page));
    int next = 2;
    if (isIPhone()) {
        // An installed profile is trusted only once the user says so.
        layout->addWidget(
            new SetupStepCard(next++, QStringLiteral("Trust Quenloft certificate"),
                              QStringLiteral("On iPhone:\n1) Settings -> General -> About -> "
                                             "Certificate Trust Settings.\n2) Enable full trust for "
                                             "\"Quenloft CA\"."),
                              page));
    }
    layout->addWidget(buildProxyStep(page, next));
    layout->addStretch(1);

    connect(model_, &PhysicalDeviceGuideModel::changed, this, &PhysicalDeviceGuideView::refresh);
    refresh();
}

bool PhysicalDeviceGuideView::isIPhone() const {
    return model_->device() == PhysicalDeviceGuideModel::Device::iPhone;
}

QHBoxLayout* PhysicalDeviceGuideView::buildHeader(QWidget* page) {
    const GuideTexts texts = isIPhone() ? iPhoneTexts() : androidTexts();
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(
        symbolPixmap(texts.symbol, palette().color(QPalette::Highlight), 28, devicePixelRatioF()));
    header->addWidget(symbol);
    auto* title = new QLabel(texts.title, page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new PillButton(QStringLiteral("Done"), PillButtonStyle::Role::accent, page);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    return header;
}

SetupStepCard* PhysicalDeviceGuideView::buildInstallStep(QWidget* page) {
    const GuideTexts texts = isIPhone() ? iPhoneTexts() : androidTexts();
    auto* step = new SetupStepCard(1, texts.installTitle, texts.installBody, page);
    QVBoxLayout* content = step->contentLayout();
    unavailable_ = caption(texts.unavailable, step, "caUnavailable");
    content->addWidget(unavailable_);
    linkRow_ = new DeviceLinkRow(texts.link, step);
    content->addWidget(linkRow_);
    if (isIPhone()) {
        content->addWidget(buildAfterScanBox(step));
    }
    fingerprint_ = caption(QString(), step, "caFingerprint");
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(fingerprint_);
    if (!isIPhone()) {
        status_ = caption(QString(), step, "statusLine"); // above the way round the QR, a single button here
        content->addWidget(status_);
    }
    auto* toggle = new QPushButton(texts.fallbackToggle, step);
    toggle->setObjectName(QStringLiteral("fallbackToggle"));
    toggle->setAutoDefault(false);
    connect(toggle, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::toggleFallback);
    content->addWidget(toggle, 0, Qt::AlignLeft);
    content->addWidget(buildFallback(step), 0, isIPhone() ? Qt::Alignment() : Qt::AlignLeft);
    if (isIPhone()) {
        status_ = caption(QString(), step, "statusLine");
        content->addWidget(status_);
        shareStatus_ = caption(QString(), step, "shareStatus");
        content->addWidget(shareStatus_);
    }
    return step;
}

// What to do on the phone once the profile is downloaded.
QWidget* PhysicalDeviceGuideView::buildAfterScanBox(QWidget* step) {
    QFrame* box = tintedBox(step, QStringLiteral("afterScanBox"), 0.05, 8, 8);
    box->layout()->setSpacing(6);
    box->layout()->addWidget(caption(QStringLiteral("After scan on iPhone"), box, "afterScanTitle", false));
    box->layout()->addWidget(
        caption(QStringLiteral("1) Open Settings -> Profile Downloaded"), box, "afterScanStep1"));
    box->layout()->addWidget(
        caption(QStringLiteral("2) Tap Quenloft Certificate -> Install"), box, "afterScanStep2"));
    afterScan_ = box;
    return box;
}

// The other ways to hand the CA over, shown when the QR does not work: AirDrop or a PEM file for an iPhone,
// a DER file for Android.
QWidget* PhysicalDeviceGuideView::buildFallback(QWidget* step) {
    if (!isIPhone()) {
        auto* saveDER = plainButton(QStringLiteral("Save DER certificate\u2026"), step);
        saveDER->setObjectName(QStringLiteral("saveDERButton"));
        connect(saveDER, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::saveDER);
        fallback_ = saveDER;
        return fallback_;
    }
    fallback_ = new QWidget(step);
    auto* row = new QHBoxLayout(fallback_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* airDrop = plainButton(QStringLiteral("AirDrop to iPhone..."), fallback_);
    connect(airDrop, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::shareViaAirDrop);
    auto* exportPem = plainButton(QStringLiteral("Export CA (PEM)..."), fallback_);
    connect(exportPem, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::exportPEM);
    row->addWidget(airDrop);
    row->addWidget(exportPem);
    row->addStretch(1);
    return fallback_;
}

SetupStepCard* PhysicalDeviceGuideView::buildProxyStep(QWidget* page, int number) {
    const GuideTexts texts = isIPhone() ? iPhoneTexts() : androidTexts();
    auto* step = new SetupStepCard(number, texts.proxyTitle, texts.proxyBody, page);
    QFrame* rows = tintedBox(step, QStringLiteral("proxyRows"), 0.06, 10, 12);
    rows->layout()->setSpacing(10);
    server_ = new CopyableRow(texts.serverLabel, rows);
    server_->setObjectName(QStringLiteral("serverRow"));
    port_ = new CopyableRow(QStringLiteral("Port"), rows);
    port_->setObjectName(QStringLiteral("portRow"));
    rows->layout()->addWidget(server_);
    rows->layout()->addWidget(port_);
    step->contentLayout()->addWidget(rows);
    return step;
}

void PhysicalDeviceGuideView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_->appeared();
    refresh();
}

void PhysicalDeviceGuideView::hideEvent(QHideEvent* event) {
    model_->disappeared();
    QDialog::hideEvent(event);
}

void PhysicalDeviceGuideView::refresh() {
    const bool hasCA = model_->caCertificate().has_value();
    unavailable_->setVisible(!hasCA);
    const auto url = model_->setupURL();
    linkRow_->setVisible(url.has_value());
    if (afterScan_) {
        afterScan_->setVisible(url.has_value());
    }
    if (url) {
        linkRow_->setLink(*url);
    }
    const auto fingerprint = model_->caFingerprint();
    fingerprint_->setVisible(fingerprint.has_value());
    fingerprint_->setText(QStringLiteral("CA SHA-256: ") + fingerprint.value_or(QString()));
    fallback_->setVisible(model_->showFallback());
    if (!isIPhone()) {
        fallback_->setEnabled(hasCA); // the one button saves the CA itself
    }
    const auto status = model_->statusLine();
    status_->setVisible(status.has_value());
    status_->setText(status.value_or(QString()));
    if (shareStatus_) {
        shareStatus_->setVisible(model_->shareStatus().has_value());
        shareStatus_->setText(model_->shareStatus().value_or(QString()));
    }
    server_->setValue(model_->hostRowValue());
    port_->setValue(model_->portText());
}
