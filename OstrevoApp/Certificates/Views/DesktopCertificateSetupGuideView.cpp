#include "Certificates/Views/DesktopCertificateSetupGuideView.h"

#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/Views/EaseInOut.h"
#include "Platform/PlatformTexts.h"
#include "Widgets/CrossFade.h"
#include "Widgets/HairlineRule.h"
#include "Widgets/PillButton.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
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

QLabel* label(const QString& text, QWidget* parent, qreal scale, bool bold, bool secondary) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, secondaryColor(p));
        l->setPalette(p);
    }
    return l;
}

// The rounded card both sections sit on: the text colour at 4% opacity.
QFrame* card(QWidget* parent, const QString& name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    QColor fill = parent->palette().color(QPalette::WindowText);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,0.04); border-radius: 12px; }")
                             .arg(name)
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue()));
    return frame;
}

} // namespace

DesktopCertificateSetupGuideView::DesktopCertificateSetupGuideView(DesktopCertificateGuideModel* model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("desktopCertificateSetupGuide"));
    setWindowTitle(Platform::platformText(QStringLiteral("Mac Certificate Setup")));
    // As tall as its cards: a fixed 380 left an empty band under the one card shown at first.
    setMinimumWidth(520);
    model_->setParent(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    layout->addLayout(buildHeader());

    layout->addWidget(hairlineRule(this));

    layout->addWidget(buildInstallCard());
    layout->addWidget(buildManualCard());
    layout->addStretch(1);

    connect(model_, &DesktopCertificateGuideModel::stateChanged, this, &DesktopCertificateSetupGuideView::refresh);
    connect(model_, &DesktopCertificateGuideModel::showManualHelpChanged, this,
            &DesktopCertificateSetupGuideView::refresh);
    refresh();
}

QHBoxLayout* DesktopCertificateSetupGuideView::buildHeader() {
    auto* header = new QHBoxLayout();
    auto* laptop = new QLabel(this);
    laptop->setPixmap(symbolPixmap(QStringLiteral("laptopcomputer"), palette().color(QPalette::Highlight), 28,
                                   devicePixelRatioF()));
    header->addWidget(laptop);
    auto* title = label(Platform::platformText(QStringLiteral("Mac Certificate Setup")), this, 1.6, true, false);
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new PillButton(QStringLiteral("Done"), PillButtonStyle::Role::accent, this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    return header;
}

QFrame* DesktopCertificateSetupGuideView::buildInstallCard() {
    QFrame* install = card(this, QStringLiteral("installCard"));
    auto* installLayout = new QVBoxLayout(install);
    installLayout->setContentsMargins(14, 14, 14, 14);
    installLayout->setSpacing(10);
    installLayout->addWidget(
        label(QStringLiteral("Install & Trust Quenloft CA"), install, 1.08, true, false));
    installLayout->addWidget(
        label(Platform::platformText(QStringLiteral("One click setup in Keychain Access.")), install, 0.9, false, true));
    installLayout->addLayout(buildInstallButtons(install));
    installLayout->addWidget(buildStatusBlock(install));
    manualToggle_ = new QPushButton(install);
    manualToggle_->setObjectName(QStringLiteral("manualToggle"));
    manualToggle_->setFlat(true);
    manualToggle_->setAutoDefault(false);
    manualToggle_->setCursor(Qt::PointingHandCursor);
    manualToggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                                "padding: 0; text-align: left; }"));
    connect(manualToggle_, &QPushButton::clicked, model_,
            [this] { model_->setShowManualHelp(!model_->showManualHelp()); });
    installLayout->addWidget(manualToggle_, 0, Qt::AlignLeft);
    return install;
}

QHBoxLayout* DesktopCertificateSetupGuideView::buildInstallButtons(QFrame* install) {
    auto* buttons = new QHBoxLayout();
    primary_ = new PillButton(QString(), PillButtonStyle::Role::accent, install);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    primary_->setAutoDefault(false);
    connect(primary_, &QPushButton::clicked, model_, &DesktopCertificateGuideModel::installAndTrust);
    buttons->addWidget(primary_);
    auto* manage =
        new PillButton(QStringLiteral("Manage Certificates"), PillButtonStyle::Role::plain, install);
    manage->setObjectName(QStringLiteral("manageCertificatesButton"));
    manage->setAutoDefault(false);
    connect(manage, &QPushButton::clicked, model_, &DesktopCertificateGuideModel::openKeychainAccess);
    buttons->addWidget(manage);
    buttons->addStretch(1);
    return buttons;
}

QWidget* DesktopCertificateSetupGuideView::buildStatusBlock(QFrame* install) {
    // Status row and hint sit together so a status change can fade them as one.
    statusBlock_ = new QWidget(install);
    statusBlock_->setObjectName(QStringLiteral("statusBlock"));
    auto* statusLayout = new QVBoxLayout(statusBlock_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(10);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    statusSymbol_ = new QLabel(statusBlock_);
    statusSymbol_->setObjectName(QStringLiteral("statusSymbol"));
    statusRow->addWidget(statusSymbol_);
    statusText_ = label(QString(), statusBlock_, 0.95, true, false);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusRow->addWidget(statusText_, 1);
    statusLayout->addLayout(statusRow);
    hint_ = label(QString(), statusBlock_, 0.9, false, true);
    hint_->setObjectName(QStringLiteral("hintText"));
    statusLayout->addWidget(hint_);
    return statusBlock_;
}

QWidget* DesktopCertificateSetupGuideView::buildManualCard() {
    // The card slides within a host of its own height, which clips it while it comes and goes.
    manualHost_ = new QWidget(this);
    manualHost_->setObjectName(QStringLiteral("manualCardHost"));
    auto* hostLayout = new QVBoxLayout(manualHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    QFrame* manual = card(this, QStringLiteral("manualCard"));
    manual->setParent(manualHost_);
    hostLayout->addWidget(manual);
    manualHost_->setVisible(false);
    manualCard_ = manual;
    auto* manualLayout = new QVBoxLayout(manual);
    manualLayout->setContentsMargins(12, 12, 12, 12);
    manualLayout->setSpacing(8);
    manualLayout->addWidget(label(QStringLiteral("Manual Setup"), manual, 1.08, true, false));
    manualLayout->addWidget(label(QStringLiteral("Use this only if automatic install is blocked by policy."),
                                  manual, 0.9, false, true));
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
    manualLayout->addWidget(
        label(Platform::platformText(QStringLiteral("Import PEM in Keychain Access, then set trust to Always Trust.")), manual, 0.9,
              false, true));
    return manualHost_;
}

void DesktopCertificateSetupGuideView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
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
            f.setPointSizeF(font().pointSizeF() * 0.9);
            manualToggle_->setFont(f);
        });
    }
    if (manual != manualShown_) {
        manualShown_ = manual;
        transitionManualCard(manual);
    }
    // Grow to fit the manual card rather than squeezing the rows.
    if (layout()) {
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
