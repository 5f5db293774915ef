#include "Certificates/Views/AndroidPhysicalDeviceSetupGuideView.h"

#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/Views/CopyableRow.h"
#include "Certificates/Views/DeviceLinkRow.h"
#include "Certificates/Views/SetupStepCard.h"
#include "Platform/PlatformTexts.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/HairlineRule.h"
#include "Widgets/SecondaryText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* caption(const QString& text, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    setSecondaryText(label);
    return label;
}

} // namespace

AndroidPhysicalDeviceSetupGuideView::AndroidPhysicalDeviceSetupGuideView(PhysicalDeviceGuideModel* model,
                                                                         QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("androidPhysicalDeviceSetupGuide"));
    setWindowTitle(QStringLiteral("Android Device Setup"));
    setMinimumSize(640, 520);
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
    layout->addWidget(buildProxyStep(page));
    layout->addStretch(1);

    connect(model_, &PhysicalDeviceGuideModel::changed, this, &AndroidPhysicalDeviceSetupGuideView::refresh);
    refresh();
}

QHBoxLayout* AndroidPhysicalDeviceSetupGuideView::buildHeader(QWidget* page) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(symbolPixmap(QStringLiteral("android"), palette().color(QPalette::Highlight), 28,
                                   devicePixelRatioF()));
    header->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("Android Device Setup"), page);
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

SetupStepCard* AndroidPhysicalDeviceSetupGuideView::buildInstallStep(QWidget* page) {
    auto* step1 = new SetupStepCard(
        1, Platform::platformText(QStringLiteral("Install the CA (QR \u2014 same Wi\u2011Fi)")),
        Platform::platformText(QStringLiteral("Connect your Mac and Android to the same Wi\u2011Fi. Scan the QR or open the link on the "
                       "phone to download quenloft-ca.crt.")) +
            QStringLiteral("\n\nThen: Settings \u2192 Security \u2192 Encryption & credentials \u2192 Install a "
                           "certificate \u2192 CA certificate (wording varies by OEM).\n\nNote: Many release apps "
                           "ignore user CAs unless they use a debug build or network security config."),
        page);
    QVBoxLayout* c1 = step1->contentLayout();
    unavailable_ = caption(QStringLiteral("Start the proxy first so the CA is available."), step1, "caUnavailable");
    c1->addWidget(unavailable_);
    linkRow_ = new DeviceLinkRow({QStringLiteral("Scan with Android camera or Chrome"), QStringLiteral("Copy link"),
                                  Platform::platformText(QStringLiteral("Open (Mac)")), 4},
                                 step1);
    c1->addWidget(linkRow_);
    fingerprint_ = caption(QString(), step1, "caFingerprint");
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c1->addWidget(fingerprint_);
    status_ = caption(QString(), step1, "statusLine");
    c1->addWidget(status_);
    auto* toggle = new QPushButton(Platform::platformText(QStringLiteral("Save on this Mac instead\u2026")), step1);
    toggle->setObjectName(QStringLiteral("fallbackToggle"));
    toggle->setAutoDefault(false);
    connect(toggle, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::toggleFallback);
    c1->addWidget(toggle, 0, Qt::AlignLeft);
    saveDER_ =
        new PillButton(QStringLiteral("Save DER certificate\u2026"), PillButtonStyle::Role::plain, step1);
    saveDER_->setObjectName(QStringLiteral("saveDERButton"));
    saveDER_->setAutoDefault(false);
    connect(saveDER_, &QPushButton::clicked, model_, &PhysicalDeviceGuideModel::saveDER);
    c1->addWidget(saveDER_, 0, Qt::AlignLeft);
    return step1;
}

SetupStepCard* AndroidPhysicalDeviceSetupGuideView::buildProxyStep(QWidget* page) {
    auto* step2 = new SetupStepCard(
        2, QStringLiteral("Trust & proxy (reminder)"),
        QStringLiteral("After install, some apps need a network security config or debug build to trust user CAs."
                       "\n\nFor Wi\u2011Fi proxy: Settings \u2192 Network & internet \u2192 Wi\u2011Fi \u2192 your "
                       "network \u2192 edit \u2192 Advanced \u2192 Proxy \u2192 Manual. Use the host and port below "
                       "(same as iPhone setup)."),
        page);
    auto* rows = new QFrame(step2);
    rows->setObjectName(QStringLiteral("proxyRows"));
    rows->setStyleSheet(QStringLiteral("QFrame#proxyRows { background: rgba(128,128,128,0.06); border-radius: 10px; }"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(12, 12, 12, 12);
    rowsLayout->setSpacing(10);
    server_ = new CopyableRow(QStringLiteral("Proxy host"), rows);
    server_->setObjectName(QStringLiteral("serverRow"));
    port_ = new CopyableRow(QStringLiteral("Port"), rows);
    port_->setObjectName(QStringLiteral("portRow"));
    rowsLayout->addWidget(server_);
    rowsLayout->addWidget(port_);
    step2->contentLayout()->addWidget(rows);
    return step2;
}

void AndroidPhysicalDeviceSetupGuideView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_->appeared();
    refresh();
}

void AndroidPhysicalDeviceSetupGuideView::hideEvent(QHideEvent* event) {
    model_->disappeared();
    QDialog::hideEvent(event);
}

void AndroidPhysicalDeviceSetupGuideView::refresh() {
    const bool hasCA = model_->caCertificate().has_value();
    unavailable_->setVisible(!hasCA);
    const auto url = model_->setupURL();
    linkRow_->setVisible(url.has_value());
    if (url) {
        linkRow_->setLink(*url);
    }
    const auto fingerprint = model_->caFingerprint();
    fingerprint_->setVisible(fingerprint.has_value());
    fingerprint_->setText(QStringLiteral("CA SHA-256: ") + fingerprint.value_or(QString()));
    const auto status = model_->statusLine();
    status_->setVisible(status.has_value());
    status_->setText(status.value_or(QString()));
    saveDER_->setVisible(model_->showFallback());
    saveDER_->setEnabled(hasCA);
    server_->setValue(model_->hostRowValue());
    port_->setValue(model_->portText());
}
