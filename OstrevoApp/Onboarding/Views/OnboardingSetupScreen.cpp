#include "Onboarding/Views/OnboardingSetupScreen.h"

#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingStyle.h"
#include "Onboarding/Views/SetupStepRow.h"
#include "Onboarding/Views/StepStatusMark.h"
#include "Onboarding/Views/TrackHostPanel.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/TypeScale.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace OnboardingStyle;

OnboardingSetupScreen::OnboardingSetupScreen(ProxyOnboardingModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("onboardingSetupScreen"));
    const TargetOption target = model.selectedTarget();
    const bool device = OnboardingTargets::isDeviceTarget(target);
    const OnboardingPanePlacement placement = model.placement();
    // The choice screen's column width.
    setMaximumWidth(placement == OnboardingPanePlacement::modalSheet ? 420 : 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);

    auto* header = new QVBoxLayout();
    header->setSpacing(18);
    auto* buttons = new QHBoxLayout();
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setAccessibleName(QStringLiteral("Back to device selection"));
    back_->setIcon(QIcon(symbol(QStringLiteral("chevron.backward"), primary(0.85), 15)));
    back_->setIconSize(QSize(15, 15));
    back_->setFixedSize(36, 36);
    skip_ = new PillButton(QStringLiteral("Skip"), PillButtonStyle::Role::plain, this);
    skip_->setObjectName(QStringLiteral("skipButton"));
    skip_->setAccessibleName(QStringLiteral("Skip setup"));
    skip_->setFont(textFont(TextStyle::subheadline, QFont::Medium));
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(skip_, 0, Qt::AlignTop);
    header->addLayout(buttons);
    title_ = new QLabel(OnboardingTargets::rawValue(target), this);
    title_->setObjectName(QStringLiteral("setupTitle"));
    QFont titleFont = textFont(TextStyle::title, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    title_->setFont(titleFont);
    header->addWidget(title_);
    layout->addLayout(header);
    connect(back_, &QToolButton::clicked, &model, &ProxyOnboardingModel::goBackToDeviceSelection);
    connect(skip_, &QPushButton::clicked, &model, &ProxyOnboardingModel::dismissOnboarding);

    auto* checklist = new QVBoxLayout();
    checklist->setSpacing(14);
    certificate_ = new SetupStepRow(QStringLiteral("checkmark.shield"),
                                    QStringLiteral("1) Install certificate"), placement, this);
    checklist->addWidget(certificate_);
    connect(certificate_, &SetupStepRow::triggered, &model, &ProxyOnboardingModel::runCertificateStep);
    if (device) {
        panel_ = new TrackHostPanel(model, this);
        checklist->addWidget(panel_);
    } else {
        systemProxy_ = new SetupStepRow(QStringLiteral("network.badge.shield.half.filled"),
                                        QStringLiteral("2) Enable system proxy"), placement, this);
        checklist->addWidget(systemProxy_);
        connect(systemProxy_, &SetupStepRow::triggered, &model, &ProxyOnboardingModel::enableSystemProxy);
        if (!model.systemProxyManaged()) {
            checklist->addLayout(buildManualProxy());
        }
    }
    pin_ = new SetupStepRow(QStringLiteral("pin.fill"),
                            device ? QStringLiteral("2) Pin requests you care about")
                                   : QStringLiteral("3) Pin requests you care about"),
                            placement, this);
    ssl_ = new SetupStepRow(QStringLiteral("lock.shield"),
                            device ? QStringLiteral("3) Enable SSL proxy for pinned hosts")
                                   : QStringLiteral("4) Enable SSL proxy for pinned hosts"),
                            placement, this);
    checklist->addWidget(pin_);
    checklist->addWidget(ssl_);
    connect(pin_, &SetupStepRow::triggered, &model, &ProxyOnboardingModel::runPinStep);
    connect(ssl_, &SetupStepRow::triggered, &model, &ProxyOnboardingModel::runSslStep);
    layout->addLayout(checklist);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(12);
    proxyError_ = new QLabel(this);
    proxyError_->setObjectName(QStringLiteral("proxyErrorLabel"));
    proxyError_->setWordWrap(true);
    proxyError_->setFont(textFont(TextStyle::caption));
    proxyError_->setStyleSheet(QStringLiteral("color: %1;").arg(red().name()));
    footer->addWidget(proxyError_);
    footer->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    finish_ = new PillButton(QStringLiteral("Finish Setup"), PillButtonStyle::Role::accent, this);
    finish_->setObjectName(QStringLiteral("finishSetupButton"));
    finish_->setDefault(true);
    footer->addWidget(finish_);
    layout->addLayout(footer);
    connect(finish_, &QPushButton::clicked, &model, &ProxyOnboardingModel::dismissOnboarding);
    refresh();
}

QLayout* OnboardingSetupScreen::buildManualProxy() {
    auto* box = new QVBoxLayout();
    box->setContentsMargins(42, 0, 0, 0);
    box->setSpacing(6);
    manualProxyText_ = new QLabel(model_.manualProxyInstructions(), this);
    manualProxyText_->setObjectName(QStringLiteral("manualProxyText"));
    manualProxyText_->setWordWrap(true);
    manualProxyText_->setFont(textFont(TextStyle::caption));
    box->addWidget(manualProxyText_);
    auto* row = new QHBoxLayout();
    // The whole command stays in view, wrapped at its spaces, in a pane too narrow for one line of it.
    manualProxyCommand_ = new QLabel(model_.manualProxyCommand(), this);
    manualProxyCommand_->setObjectName(QStringLiteral("manualProxyCommand"));
    manualProxyCommand_->setWordWrap(true);
    manualProxyCommand_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The command sits in the hint, so it takes the hint's step and stays whole in the pane.
    manualProxyCommand_->setFont(TypeScale::font(TypeScale::Role::caption, monospaceFont()));
    manualProxyCommand_->setStyleSheet(QStringLiteral(
        "QLabel { padding: 4px 6px; border-radius: 4px; background-color: rgba(128,128,128,26); }"));
    auto* copy = new QToolButton(this);
    copy->setObjectName(QStringLiteral("copyManualProxyCommand"));
    copy->setText(QStringLiteral("Copy"));
    copy->setAccessibleName(QStringLiteral("Copy proxy command"));
    connect(copy, &QToolButton::clicked, this,
            [this] { QApplication::clipboard()->setText(manualProxyCommand_->text()); });
    // Under the command, not beside it: beside, it takes the width the command needs.
    box->addWidget(manualProxyCommand_);
    row->addStretch(1);
    row->addWidget(copy);
    box->addLayout(row);
    return box;
}

QList<SetupStepRow*> OnboardingSetupScreen::rows() const {
    QList<SetupStepRow*> list{certificate_};
    if (systemProxy_) {
        list << systemProxy_;
    }
    return list << pin_ << ssl_;
}

void OnboardingSetupScreen::refresh() {
    const TargetOption target = model_.selectedTarget();
    const bool device = OnboardingTargets::isDeviceTarget(target);

    // Only the simulator install is pointless to repeat; the guides stay reachable.
    certificate_->button()->setEnabled(!(target == TargetOption::iosSimulator && model_.certDone()));
    if (!device || model_.certDone()) {
        certificate_->mark()->showAutomatic(model_.certDone());
    } else {
        ProxyOnboardingModel* model = &model_;
        certificate_->mark()->showCheckbox(model_.certDone(), QStringLiteral("Certificate step complete"),
                                           [model](bool value) { model->setCertificateManuallyDone(value); });
    }
    if (systemProxy_) {
        systemProxy_->setBusy(model_.isEnablingProxy());
        // Nothing to switch on where the desktop has no proxy setting: the address is shown instead.
        systemProxy_->button()->setEnabled(!model_.isEnablingProxy() && model_.systemProxyManaged());
        systemProxy_->mark()->showAutomatic(model_.proxyDone());
    }
    const bool pinBusy = device && model_.isEnablingProxy();
    pin_->setBusy(pinBusy);
    pin_->button()->setEnabled(!pinBusy);
    ProxyOnboardingModel* model = &model_;
    if (device) {
        pin_->mark()->showAutomatic(model_.trackedHostIsPinned());
        ssl_->mark()->showAutomatic(model_.trackedHostIsDecrypted());
        panel_->refresh();
    } else {
        pin_->mark()->showCheckbox(model_.pinnedDone(), QStringLiteral("Pin step complete"),
                                   [model](bool value) { model->setPinnedDone(value); });
        ssl_->mark()->showCheckbox(model_.sslDone(), QStringLiteral("SSL proxy step complete"),
                                   [model](bool value) { model->setSslDone(value); });
    }
    proxyError_->setText(model_.proxyError().value_or(QString()));
    proxyError_->setVisible(model_.proxyError().has_value());
    finish_->setEnabled(model_.allStepsDone());
}
