#include "Settings/Views/SettingsView.h"

#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Navigation/NavigationManager.h"
#include "Session/ProxyManager.h"
#include "Settings/CertificateActions.h"
#include "Settings/UpstreamConnectionTester.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/CertificateInstructionsView.h"
#include "Settings/Views/ProxyInstructionsView.h"
#include "Settings/Views/SettingsSection.h"
#include "Settings/Views/SslProxyingSection.h"
#include "Settings/Views/UpstreamProxySection.h"
#include "Widgets/PillButton.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/TypeScale.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    TypeScale::apply(label, TypeScale::Role::caption);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else if (QLayout* child = item->layout()) {
            clearLayout(child);
        }
        delete item;
    }
}

} // namespace

SettingsView::SettingsView(const SettingsViewServices& services, QWidget* parent)
    : QScrollArea(parent), services_(services) {
    setObjectName(QStringLiteral("settingsView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Fields, check boxes and plain labels inherit the body size; headings, help lines and buttons set theirs.
    setFont(TypeScale::font(TypeScale::Role::body, font()));
    tester_ = new UpstreamConnectionTester(this);
    ProxyManager* proxy = &services.proxy;
    actions_ = new CertificateActions([proxy] { return proxy->caCertificateText(); }, services.core,
                                      services.caTrust, services.coordinator.caTrustEvents(),
                                      services.scheduler, services.dialogs, this);

    auto* content = new QWidget(this);
    // Help lines stay short enough to read on a wide window.
    content->setMaximumWidth(maximumContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(18);

    auto* general = new SettingsSection(QString(), QString(), content);
    auto* onboarding =
        new PillButton(QStringLiteral("Open first-time setup\u2026"), PillButtonStyle::Role::plain, general);
    onboarding->setObjectName(QStringLiteral("openFirstTimeSetupButton"));
    connect(onboarding, &QPushButton::clicked, this, [this] {
        // The guide opens beside the traffic: go there, or it would wait unseen until Settings is left.
        services_.navigation.setOnboardingPresented(true);
        services_.navigation.setSelectedTab(0);
    });
    general->body()->addWidget(onboarding, 0, Qt::AlignLeft);
    column->addWidget(general);

    vpn_ = new SettingsSection(QStringLiteral("VPN Conflict Warning"), QString(), content);
    vpn_->setObjectName(QStringLiteral("vpnWarningSection"));
    column->addWidget(vpn_);

    auto* upstream = new SettingsSection(
        QStringLiteral("Upstream Proxy"),
        QStringLiteral(
            "Route all Quenloft traffic through a corporate or chained proxy (HTTP CONNECT). Useful "
            "when your organisation requires all traffic to go through a company proxy."),
        content);
    upstream_ = new UpstreamProxySection(services.upstream, *tester_, upstream);
    upstream->body()->addWidget(upstream_);
    column->addWidget(upstream);

    auto* bodies = new SettingsSection(
        QStringLiteral("Captured Bodies"),
        QStringLiteral(
            "Bodies past the memory the capture may take are kept in a file of the data folder. Past "
            "this limit new bodies are not kept and capture goes on. Automatic: the smaller of 20 GB "
            "and a quarter of the disk's free space when capture starts."),
        content);
    auto* limitRow = new QHBoxLayout();
    limitRow->addWidget(new QLabel(QStringLiteral("Body file limit"), bodies));
    bodyFileLimit_ = new QSpinBox(bodies);
    bodyFileLimit_->setObjectName(QStringLiteral("bodyFileLimitField"));
    bodyFileLimit_->setRange(0, 100000);
    bodyFileLimit_->setSuffix(QStringLiteral(" GB"));
    bodyFileLimit_->setSpecialValueText(QStringLiteral("Automatic"));
    // A value is taken once typed in full, not at each digit.
    bodyFileLimit_->setKeyboardTracking(false);
    constexpr quint64 gigabyte = 1000000000;
    bodyFileLimit_->setValue(int(services.proxy.bodyFileLimit() / gigabyte));
    connect(bodyFileLimit_, &QSpinBox::valueChanged, proxy,
            [proxy](int gigabytes) { proxy->setBodyFileLimit(quint64(gigabytes) * gigabyte); });
    // The limit in force, read when told: a change that could not be stored is undone while it is announced.
    connect(proxy, &ProxyManager::bodyFileLimitChanged, bodyFileLimit_,
            [field = bodyFileLimit_, proxy] { field->setValue(int(proxy->bodyFileLimit() / gigabyte)); });
    limitRow->addWidget(bodyFileLimit_);
    limitRow->addStretch(1);
    bodies->body()->addLayout(limitRow);
    column->addWidget(bodies);

    auto* advanced = new SettingsSection(QStringLiteral("Advanced / Fallback"), QString(), content);
    advanced->body()->addWidget(captionLabel(
        QStringLiteral("Breakpoints, mocks, rewrite and block rules and network throttling are in the "
                       "window\u2019s left rail; filters are on the toolbar."),
        advanced));
    auto addButton = [&](const QString& icon, const QString& fallback, const QString& title, auto action) {
        auto* button = new PillButton(title, PillButtonStyle::Role::plain, advanced);
        button->setSymbol(hasSymbol(icon) ? icon : fallback);
        connect(button, &QPushButton::clicked, this, action);
        advanced->body()->addWidget(button, 0, Qt::AlignLeft);
    };
    addButton(QStringLiteral("network"), QStringLiteral("network"), QStringLiteral("Configure System Proxy"),
              [this] { showProxyPermission(); });
    addButton(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("doc.text"),
              QStringLiteral("Certificate Installation Instructions"),
              [this] { showCertificateInstructions(); });
    addButton(QStringLiteral("book"), QStringLiteral("list.bullet"),
              QStringLiteral("Manual Proxy Configuration Guide"), [this] { showProxyInstructions(); });
    simulatorStatus_ = captionLabel(QString(), advanced);
    simulatorStatus_->setObjectName(QStringLiteral("simulatorInstallStatus"));
    simulatorStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    simulatorStatus_->hide();
    advanced->body()->addWidget(simulatorStatus_);
    column->addWidget(advanced);

    auto* ssl = new SettingsSection(
        QStringLiteral("SSL proxying"),
        QStringLiteral(
            "Which HTTPS hosts Quenloft decrypts. A decrypted host needs the Quenloft CA trusted on the "
            "device that calls it."),
        content);
    ssl_ = new SslProxyingSection(services.interception, ssl);
    ssl->body()->addWidget(ssl_);
    column->addWidget(ssl);
    column->addStretch(1);
    setWidget(content);

    connect(actions_, &CertificateActions::simulatorInstallStatusChanged, this, [this] {
        const std::optional<QString>& status = actions_->simulatorInstallStatus();
        simulatorStatus_->setText(status.value_or(QString()));
        simulatorStatus_->setVisible(status.has_value());
    });
    connect(&services.proxy, &ProxyManager::vpnStatusChanged, this, &SettingsView::showVpnStatus);
    // Requests made while the pane is shown are carried out at once; others when it comes on screen.
    connect(&services.coordinator, &SetupMenuCoordinator::pendingCommandChanged, this, [this] {
        if (isVisible()) {
            applyPendingSetupRequests();
        }
    });
    connect(&services.coordinator, &SetupMenuCoordinator::pendingPresentSystemProxyChanged, this, [this] {
        if (isVisible()) {
            applyPendingSetupRequests();
        }
    });
    showVpnStatus();
}

SettingsView::~SettingsView() = default;

CertificateInstructionsView* SettingsView::certificateInstructionsSheet() const {
    return certificateSheet_;
}

ProxyInstructionsView* SettingsView::proxyInstructionsSheet() const {
    return proxySheet_;
}

void SettingsView::applyPendingSetupRequests() {
    // Clearing a pending value announces the change, which calls back here: the outer call goes on in order.
    if (applyingRequests_) {
        return;
    }
    const QScopedValueRollback guard(applyingRequests_, true);
    SetupMenuCoordinator& coordinator = services_.coordinator;
    if (coordinator.pendingPresentSystemProxy()) {
        coordinator.setPendingPresentSystemProxy(false);
        showProxyPermission();
    }
    if (const std::optional<SetupMenuCommand> command = coordinator.pendingCommand()) {
        coordinator.setPendingCommand(std::nullopt);
        performCertificateAction(*command);
    }
}

void SettingsView::performCertificateAction(SetupMenuCommand command) {
    actions_->perform(command);
}

void SettingsView::showCertificateInstructions() {
    if (!certificateSheet_) {
        certificateSheet_ = new CertificateInstructionsView(this);
        certificateSheet_->setAttribute(Qt::WA_DeleteOnClose);
    }
    SheetBackdrop::present(certificateSheet_);
}

void SettingsView::showProxyInstructions() {
    if (!proxySheet_) {
        // Built afresh each time it opens, so it shows the port of that moment.
        proxySheet_ = new ProxyInstructionsView(services_.core.listeningPort(), this);
        proxySheet_->setAttribute(Qt::WA_DeleteOnClose);
    }
    SheetBackdrop::present(proxySheet_);
}

void SettingsView::showProxyPermission() {
    services_.coordinator.requestSystemProxySheet();
}

void SettingsView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    applyPendingSetupRequests();
    services_.proxy.checkVPN();
    ssl_->setAppeared(true);
}

void SettingsView::hideEvent(QHideEvent* event) {
    ssl_->setAppeared(false);
    QScrollArea::hideEvent(event);
}

void SettingsView::showVpnStatus() {
    const std::optional<VpnStatus>& status = services_.proxy.vpnStatus();
    const bool active = status && status->isActive;
    vpn_->setVisible(active);
    QVBoxLayout* body = vpn_->body();
    clearLayout(body);
    if (!active) {
        return;
    }
    QWidget* section = body->parentWidget();
    body->addSpacing(4);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(section);
    icon->setPixmap(symbolPixmap(hasSymbol(QStringLiteral("exclamationmark.triangle.fill"))
                                     ? QStringLiteral("exclamationmark.triangle.fill")
                                     : QStringLiteral("exclamationmark.triangle"),
                                 QColor(0xff, 0x95, 0x00), 22, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    auto* detected = new QLabel(QStringLiteral("VPN Detected"), section);
    TypeScale::apply(detected, TypeScale::Role::heading);
    titles->addWidget(detected);
    if (status->vpnType) {
        titles->addWidget(captionLabel(*status->vpnType, section));
    }
    row->addLayout(titles, 1);
    body->addLayout(row);
    if (status->warning) {
        body->addWidget(captionLabel(*status->warning, section));
    }
    auto* divider = new QFrame(section);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    body->addWidget(divider);
    auto* alternatives = new QLabel(QStringLiteral("Alternatives:"), section);
    TypeScale::apply(alternatives, TypeScale::Role::heading);
    body->addWidget(alternatives);
    for (const QString& text :
         {QStringLiteral("\u2022 Configure proxy per-application instead of system-wide"),
          QStringLiteral("\u2022 Use manual proxy settings in your browser/app"),
          QStringLiteral("\u2022 Disable VPN temporarily if needed")}) {
        body->addWidget(captionLabel(text, section));
    }
    auto* guide = new PillButton(QStringLiteral("View Manual Configuration Guide"),
                                 PillButtonStyle::Role::plain, section);
    guide->setSymbol(hasSymbol(QStringLiteral("book")) ? QStringLiteral("book")
                                                       : QStringLiteral("list.bullet"));
    guide->setObjectName(QStringLiteral("viewManualConfigurationGuideButton"));
    connect(guide, &QPushButton::clicked, this, [this] { showProxyInstructions(); });
    body->addWidget(guide, 0, Qt::AlignLeft);
    body->addSpacing(4);
}
