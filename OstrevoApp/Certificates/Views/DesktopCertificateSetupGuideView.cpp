#include "Certificates/Views/DesktopCertificateSetupGuideView.h"

#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/Views/EaseInOut.h"
#include "Platform/PlatformTexts.h"
#include "Widgets/CrossFade.h"
#include "Widgets/PillButton.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/TypeScale.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int guideTransitionMs = 200;

using Status = DesktopCertificateGuideModel::Status;

QColor secondaryColor(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

QColor statusColor(Status status, const QPalette& palette) {
    switch (status) {
    case Status::needsAction:
        return QColor(255, 149, 0);
    case Status::failed:
        return QColor(255, 59, 48);
    case Status::ready:
        return QColor(52, 199, 89);
    case Status::installing:
    case Status::checking:
        break;
    }
    return secondaryColor(palette);
}

QString statusSymbolName(Status status) {
    switch (status) {
    case Status::needsAction:
        return QStringLiteral("exclamationmark.circle.fill");
    case Status::failed:
        return QStringLiteral("xmark.circle.fill");
    case Status::ready:
        return QStringLiteral("checkmark.circle.fill");
    case Status::installing:
    case Status::checking:
        break;
    }
    return QStringLiteral("hourglass.circle.fill");
}

QLabel* wrapped(TypeScale::Role role, const QString& text, QWidget* parent) {
    QLabel* label = TypeScale::label(role, text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

DesktopCertificateSetupGuideView::DesktopCertificateSetupGuideView(DesktopCertificateGuideModel* model,
                                                                   QWidget* parent)
    : SheetFrame(Platform::platformText(QStringLiteral("Mac Certificate Setup")), QStringLiteral("Done"),
                 PillButtonStyle::Role::accent, Body::fixed, parent),
      model_(model) {
    setObjectName(QStringLiteral("desktopCertificateSetupGuide"));
    // As tall as what it shows: the manual section makes it grow.
    setMinimumWidth(520);
    model_->setParent(this);

    contentLayout()->addLayout(buildInstallSection());
    contentLayout()->addWidget(buildManualSection());
    contentLayout()->addStretch(1);
    buildButtonRow();

    connect(model_, &DesktopCertificateGuideModel::stateChanged, this, &DesktopCertificateSetupGuideView::refresh);
    connect(model_, &DesktopCertificateGuideModel::showManualHelpChanged, this,
            &DesktopCertificateSetupGuideView::refresh);
    refresh();
}

QVBoxLayout* DesktopCertificateSetupGuideView::buildInstallSection() {
    QWidget* area = contentArea();
    auto* install = new QVBoxLayout();
    install->setSpacing(10);
    install->addWidget(
        wrapped(TypeScale::Role::heading, QStringLiteral("Install & Trust Quenloft CA"), area));
    install->addWidget(wrapped(TypeScale::Role::caption,
                               Platform::platformText(QStringLiteral("One click setup in Keychain Access.")),
                               area));
    install->addLayout(buildInstallButtons());
    install->addWidget(buildStatusBlock());
    manualToggle_ = new QPushButton(area);
    manualToggle_->setObjectName(QStringLiteral("manualToggle"));
    manualToggle_->setFlat(true);
    manualToggle_->setAutoDefault(false);
    manualToggle_->setCursor(Qt::PointingHandCursor);
    manualToggle_->setFont(TypeScale::font(TypeScale::Role::caption));
    manualToggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                                "padding: 0; text-align: left; }"));
    connect(manualToggle_, &QPushButton::clicked, model_,
            [this] { model_->setShowManualHelp(!model_->showManualHelp()); });
    install->addWidget(manualToggle_, 0, Qt::AlignLeft);
    return install;
}

QHBoxLayout* DesktopCertificateSetupGuideView::buildInstallButtons() {
    auto* buttons = new QHBoxLayout();
    primary_ = new PillButton(QString(), PillButtonStyle::Role::accent, contentArea());
    primary_->setObjectName(QStringLiteral("primaryButton"));
    primary_->setAutoDefault(false);
    connect(primary_, &QPushButton::clicked, model_, &DesktopCertificateGuideModel::installAndTrust);
    buttons->addWidget(primary_);
    auto* manage =
        new PillButton(QStringLiteral("Manage Certificates"), PillButtonStyle::Role::plain, contentArea());
    manage->setObjectName(QStringLiteral("manageCertificatesButton"));
    manage->setAutoDefault(false);
    connect(manage, &QPushButton::clicked, model_, &DesktopCertificateGuideModel::openKeychainAccess);
    buttons->addWidget(manage);
    buttons->addStretch(1);
    return buttons;
}

void DesktopCertificateSetupGuideView::buildButtonRow() {
    // A guide has nothing to cancel: Done closes it, and Return presses Done.
    cancelButton()->hide();
    primaryButton()->setObjectName(QStringLiteral("doneButton"));
    connect(primaryButton(), &QPushButton::clicked, this, &QDialog::accept);
    // The guide opens on Done, not on Install: Return keys a user past it rather than into an install.
    primaryButton()->setFocus();
}

QWidget* DesktopCertificateSetupGuideView::buildStatusBlock() {
    // Status row and hint sit together so a status change can fade them as one.
    statusBlock_ = new QWidget(contentArea());
    statusBlock_->setObjectName(QStringLiteral("statusBlock"));
    auto* statusLayout = new QVBoxLayout(statusBlock_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(10);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    statusSymbol_ = new QLabel(statusBlock_);
    statusSymbol_->setObjectName(QStringLiteral("statusSymbol"));
    statusRow->addWidget(statusSymbol_);
    statusText_ = new QLabel(statusBlock_);
    statusText_->setFont(TypeScale::font(TypeScale::Role::label));
    statusText_->setWordWrap(true);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusRow->addWidget(statusText_, 1);
    statusLayout->addLayout(statusRow);
    hint_ = wrapped(TypeScale::Role::caption, QString(), statusBlock_);
    hint_->setObjectName(QStringLiteral("hintText"));
    statusLayout->addWidget(hint_);
    return statusBlock_;
}

QWidget* DesktopCertificateSetupGuideView::buildManualSection() {
    // The section slides within a host of its own height, which clips it while it comes and goes.
    manualHost_ = new QWidget(contentArea());
    manualHost_->setObjectName(QStringLiteral("manualCardHost"));
    auto* hostLayout = new QVBoxLayout(manualHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    auto* manual = new QWidget(manualHost_);
    manual->setObjectName(QStringLiteral("manualCard"));
    hostLayout->addWidget(manual);
    manualHost_->setVisible(false);
    manualCard_ = manual;
    auto* manualLayout = new QVBoxLayout(manual);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->setSpacing(10);
    manualLayout->addWidget(wrapped(TypeScale::Role::heading, QStringLiteral("Manual Setup"), manual));
    manualLayout->addWidget(
        wrapped(TypeScale::Role::caption,
                QStringLiteral("Use this only if automatic install is blocked by policy."), manual));
    auto* manualButtons = new QHBoxLayout();
    auto* exportButton =
        new PillButton(QStringLiteral("Export CA (PEM)\u2026"), PillButtonStyle::Role::plain, manual);
    exportButton->setObjectName(QStringLiteral("exportPemButton"));
    exportButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, model_, &DesktopCertificateGuideModel::exportPEMFile);
    manualButtons->addWidget(exportButton);
    auto* openKeychain = new PillButton(Platform::platformText(QStringLiteral("Open Keychain Access")),
                                        PillButtonStyle::Role::plain, manual);
    openKeychain->setObjectName(QStringLiteral("openKeychainButton"));
    openKeychain->setAutoDefault(false);
    connect(openKeychain, &QPushButton::clicked, model_, &DesktopCertificateGuideModel::openKeychainAccess);
    manualButtons->addWidget(openKeychain);
    manualButtons->addStretch(1);
    manualLayout->addLayout(manualButtons);
    manualLayout->addWidget(wrapped(TypeScale::Role::caption,
                                    Platform::platformText(QStringLiteral(
                                        "Import PEM in Keychain Access, then set trust to Always Trust.")),
                                    manual));
    return manualHost_;
}

void DesktopCertificateSetupGuideView::showEvent(QShowEvent* event) {
    SheetFrame::showEvent(event);
    // The sheet opens on "Checking...": nothing shown before it to fade from.
    showing_ = true;
    model_->refreshInstallState();
    showing_ = false;
}

void DesktopCertificateSetupGuideView::refresh() {
    if (statusText_->text() != model_->statusText() && !statusText_->text().isEmpty() && !showing_) {
        crossfadeStatus(); // snapshots what is shown before it changes
    }
    const Status status = model_->state().status;
    const QColor color = statusColor(status, palette());
    statusSymbol_->setPixmap(symbolPixmap(statusSymbolName(status), color, 16, devicePixelRatioF()));
    statusSymbol_->setProperty("symbolName", statusSymbolName(status));
    statusText_->setText(model_->statusText());
    QPalette p = statusText_->palette();
    // The symbol keeps the bright hue; the words take the theme's readable shade of it.
    const bool neutral = status == Status::installing || status == Status::checking;
    p.setColor(QPalette::WindowText, neutral ? color : ReadableColor::shadeIn(color, palette()));
    statusText_->setPalette(p);
    const auto hint = model_->hint();
    hint_->setVisible(hint.has_value());
    hint_->setText(hint.value_or(QString()));
    QString title = model_->primaryTitle();
    title.replace(QLatin1Char('&'), QStringLiteral("&&")); // a literal ampersand, no mnemonic
    const bool enabled = model_->primaryEnabled();
    if (primary_->text() != title || primary_->isEnabled() != enabled) {
        fadeUnlessOpening(primary_, [this, title, enabled] {
            primary_->setText(title);
            primary_->setEnabled(enabled);
        });
    }

    const bool manual = model_->showManualHelp();
    const QString toggleText =
        manual ? QStringLiteral("Hide manual setup") : QStringLiteral("Having trouble? Use manual setup");
    if (manualToggle_->text() != toggleText) {
        fadeUnlessOpening(manualToggle_, [this, toggleText, manual] {
            manualToggle_->setText(toggleText);
            QFont f = manualToggle_->font();
            f.setUnderline(!manual);
            manualToggle_->setFont(f);
        });
    }
    if (manual != manualShown_) {
        manualShown_ = manual;
        transitionManualCard(manual);
    }
    // Grow to fit the manual section rather than squeezing the rows; shown in the window, the backdrop fits
    // the sheet to what it asks for.
    if (layout() && isVisible() && isWindow()) {
        layout()->activate();
        const QSize wanted = sizeHint().expandedTo(minimumSize());
        if (height() < wanted.height() || width() < wanted.width()) {
            resize(size().expandedTo(wanted));
        }
    }
}

void DesktopCertificateSetupGuideView::fadeUnlessOpening(QWidget* target, const std::function<void()>& change) {
    if (showing_) {
        change(); // nothing was shown before it to fade from
        return;
    }
    CrossFade::run(target, guideTransitionMs, change);
}

void DesktopCertificateSetupGuideView::crossfadeStatus() {
    if (statusTransition_) {
        statusTransition_->setCurrentTime(statusTransition_->duration()); // lands the one under way
    }
    if (!isVisible()) {
        return;
    }
    // A snapshot of the old status fades out over the new one fading in.
    auto* outgoing = new QLabel(statusBlock_->parentWidget());
    outgoing->setObjectName(QStringLiteral("outgoingStatus"));
    outgoing->setAttribute(Qt::WA_TransparentForMouseEvents);
    outgoing->setPixmap(statusBlock_->grab());
    outgoing->setGeometry(statusBlock_->geometry());
    auto* outgoingOpacity = new QGraphicsOpacityEffect(outgoing);
    outgoing->setGraphicsEffect(outgoingOpacity);
    outgoing->show();
    outgoing->raise();
    auto* incomingOpacity = new QGraphicsOpacityEffect(statusBlock_);
    incomingOpacity->setOpacity(0.0);
    statusBlock_->setGraphicsEffect(incomingOpacity);

    auto* transition = new QVariantAnimation(this);
    transition->setObjectName(QStringLiteral("statusTransition"));
    transition->setDuration(guideTransitionMs);
    transition->setEasingCurve(easeInOutCurve());
    transition->setStartValue(0.0);
    transition->setEndValue(1.0);
    connect(transition, &QVariantAnimation::valueChanged, outgoing,
            [outgoingOpacity, incomingOpacity](const QVariant& v) {
                outgoingOpacity->setOpacity(1.0 - v.toReal());
                incomingOpacity->setOpacity(v.toReal());
            });
    // Idle, the status carries no effect and no snapshot.
    connect(transition, &QAbstractAnimation::finished, this, [this, outgoing = QPointer<QLabel>(outgoing)] {
        delete outgoing.data();
        statusBlock_->setGraphicsEffect(nullptr);
    });
    statusTransition_ = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}

void DesktopCertificateSetupGuideView::transitionManualCard(bool shown) {
    if (manualTransition_) {
        manualTransition_->stop(); // turns round from where it is
    }
    if (!isVisible()) {
        manualHost_->setVisible(shown);
        return;
    }
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(manualCard_->graphicsEffect());
    if (!opacity) {
        opacity = new QGraphicsOpacityEffect(manualCard_);
        opacity->setOpacity(shown ? 0.0 : 1.0);
        manualCard_->setGraphicsEffect(opacity);
    }
    manualHost_->setVisible(true);
    auto* transition = new QVariantAnimation(this);
    transition->setObjectName(QStringLiteral("manualCardTransition"));
    transition->setDuration(guideTransitionMs);
    transition->setEasingCurve(easeInOutCurve());
    transition->setStartValue(opacity->opacity());
    transition->setEndValue(shown ? 1.0 : 0.0);
    connect(transition, &QVariantAnimation::valueChanged, manualCard_, [this, opacity](const QVariant& v) {
        const qreal progress = v.toReal();
        opacity->setOpacity(progress);
        manualCard_->move(0, -qRound((1.0 - progress) * manualCard_->height()));
    });
    connect(transition, &QAbstractAnimation::finished, manualCard_, [this, shown] {
        manualCard_->move(0, 0);
        manualCard_->setGraphicsEffect(nullptr);
        manualHost_->setVisible(shown);
    });
    manualTransition_ = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}
