#include "Certificates/Views/IOSPhysicalDeviceSetupGuideView.h"

#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/Views/CopyableRow.h"
#include "Certificates/Views/DeviceLinkRow.h"
#include "Certificates/Views/SetupStepCard.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/HairlineRule.h"
#include "Widgets/SecondaryText.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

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

} // namespace

IOSPhysicalDeviceSetupGuideView::IOSPhysicalDeviceSetupGuideView(PhysicalDeviceGuideModel* model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("iosPhysicalDeviceSetupGuide"));
    setWindowTitle(QStringLiteral("iPhone Physical Device Setup"));
    setMinimumSize(640, 560);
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
    layout->addWidget(new SetupStepCard(2, QStringLiteral("Trust Quenloft certificate"),
                                        QStringLiteral("On iPhone:\n1) Settings -> General -> About -> Certificate "
                                                       "Trust Settings.\n2) Enable full trust for \"Quenloft CA\"."),
                                        page));
    layout->addWidget(buildProxyStep(page));
    layout->addStretch(1);

    connect(model_, &PhysicalDeviceGuideModel::changed, this, &IOSPhysicalDeviceSetupGuideView::refresh);
    refresh();
}

QHBoxLayout* IOSPhysicalDeviceSetupGuideView::buildHeader(QWidget* page) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(symbolPixmap(QStringLiteral("iphone"), palette().color(QPalette::Highlight), 28,
                                   devicePixelRatioF()));
    header->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("iPhone Physical Device Setup"), page);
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

SetupStepCard* IOSPhysicalDeviceSetupGuideView::buildInstallStep(QWidget* page) {
    auto* step1 = new SetupStepCard(1, QStringLiteral("Install certificate via QR (Recommended)"), QString(), page);
    QVBoxLayout* c1 = step1->contentLayout();
    unavailable_ = caption(QStringLiteral("Certificate unavailable (start proxy first)"), step1, "caUnavailable");
    c1->addWidget(unavailable_);
    linkRow_ = new DeviceLinkRow({QStringLiteral("Scan with iPhone camera"), QStringLiteral("Copy Link"),
                                  QStringLiteral("Open Link"), 3},
                                 step1);
    c1->addWidget(linkRow_);
    QFrame* afterScan = tintedBox(step1, QStringLiteral("afterScanBox"), 0.05, 8, 8);
    afterScan->layout()->setSpacing(6);
    afterScan->layout()->addWidget(caption(QStringLiteral("After scan on iPhone"), afterScan, "afterScanTitle", false));
    afterScan->layout()->addWidget(
        caption(QStringLiteral("1) Open Settings -> Profile Downloaded"), afterScan, "afterScanStep1"));
    afterScan->layout()->addWidget(
        caption(QStringLiteral("2) Tap Quenloft Certificate -> Install"), afterScan, "afterScanStep2"));
    afterScan_ = afterScan;
    c1->addWidget(afterScan_);
    fingerprint_ = caption(QString(), step1, "caFingerprint");
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c1->addWidget(fingerprint_);
    auto* toggle = new QPushButton(QStringLiteral("QR not working? Click here."), step1);
    toggle->setObjectName(QStringLiteral("fallbackToggle"));
    toggle->setAutoDefault(false);
    connect(toggle, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::toggleFallback);
    c1->addWidget(toggle, 0, Qt::AlignLeft);
    c1->addWidget(buildFallbackRow(step1));
    status_ = caption(QString(), step1, "statusLine");
    c1->addWidget(status_);
    shareStatus_ = caption(QString(), step1, "shareStatus");
    c1->addWidget(shareStatus_);
    return step1;
}

// The other ways to hand the CA over, shown when the QR does not work.
QWidget* IOSPhysicalDeviceSetupGuideView::buildFallbackRow(QWidget* step) {
    fallback_ = new QWidget(step);
    auto* fallbackRow = new QHBoxLayout(fallback_);
    fallbackRow->setContentsMargins(0, 0, 0, 0);
    fallbackRow->setSpacing(10);
    auto* airDrop =
        new PillButton(QStringLiteral("AirDrop to iPhone..."), PillButtonStyle::Role::plain, fallback_);
    airDrop->setAutoDefault(false);
    connect(airDrop, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::shareViaAirDrop);
    auto* exportPem =
        new PillButton(QStringLiteral("Export CA (PEM)..."), PillButtonStyle::Role::plain, fallback_);
    exportPem->setAutoDefault(false);
    connect(exportPem, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::exportPEM);
    fallbackRow->addWidget(airDrop);
    fallbackRow->addWidget(exportPem);
    fallbackRow->addStretch(1);
    return fallback_;
}

SetupStepCard* IOSPhysicalDeviceSetupGuideView::buildProxyStep(QWidget* page) {
    auto* step3 = new SetupStepCard(3, QStringLiteral("Configure iPhone Wi-Fi Proxy"),
                                    QStringLiteral("On iPhone: Settings -> Wi-Fi -> (i) current network -> "
                                                   "Configure Proxy -> Manual"),
                                    page);
    QFrame* rows = tintedBox(step3, QStringLiteral("proxyRows"), 0.06, 10, 12);
    rows->layout()->setSpacing(10);
    server_ = new CopyableRow(QStringLiteral("Server"), rows);
    server_->setObjectName(QStringLiteral("serverRow"));
    port_ = new CopyableRow(QStringLiteral("Port"), rows);
    port_->setObjectName(QStringLiteral("portRow"));
    rows->layout()->addWidget(server_);
    rows->layout()->addWidget(port_);
    step3->contentLayout()->addWidget(rows);
    return step3;
}

void IOSPhysicalDeviceSetupGuideView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_->appeared();
    refresh();
}

void IOSPhysicalDeviceSetupGuideView::hideEvent(QHideEvent* event) {
    model_->disappeared();
    QDialog::hideEvent(event);
}

void IOSPhysicalDeviceSetupGuideView::refresh() {
    const bool hasCA = model_->caCertificate().has_value();
    unavailable_->setVisible(!hasCA);
    const auto url = model_->setupURL();
    linkRow_->setVisible(url.has_value());
    afterScan_->setVisible(url.has_value());
    if (url) {
        linkRow_->setLink(*url);
    }
    const auto fingerprint = model_->caFingerprint();
    fingerprint_->setVisible(fingerprint.has_value());
    fingerprint_->setText(QStringLiteral("CA SHA-256: ") + fingerprint.value_or(QString()));
    fallback_->setVisible(model_->showFallback());
    const auto status = model_->statusLine();
    status_->setVisible(status.has_value());
    status_->setText(status.value_or(QString()));
    shareStatus_->setVisible(model_->shareStatus().has_value());
    shareStatus_->setText(model_->shareStatus().value_or(QString()));
    server_->setValue(model_->hostRowValue());
    port_->setValue(model_->portText());
}
