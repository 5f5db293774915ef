#include "SystemProxy/Views/ProxyPermissionView.h"

#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "Widgets/PillButton.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The "lock.shield" symbol: a shield with a padlock inside.
QPixmap lockShield(int size, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    QPainterPath shield;
    shield.moveTo(24, 3);
    shield.cubicTo(30, 7, 36, 9, 42, 9);
    shield.cubicTo(42, 28, 36, 39, 24, 45);
    shield.cubicTo(12, 39, 6, 28, 6, 9);
    shield.cubicTo(12, 9, 18, 7, 24, 3);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shield);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(16.5, 22, 15, 12), 2, 2);
    p.setPen(QPen(color, 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(19, 14, 10, 14), 0, 180 * 16);
    return pixmap;
}

} // namespace

ProxyPermissionView::ProxyPermissionView(SystemProxyManager& manager, HelperToolManager& helper,
                                         QWidget* parent)
    : QDialog(parent), manager_(manager), helper_(helper) {
    setWindowTitle(QStringLiteral("Enable System Proxy"));
    setFixedSize(450, 350);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->addSpacing(20);

    auto* icon = new QLabel(this);
    icon->setPixmap(lockShield(48, QColor(0x0a, 0x84, 0xff), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* title = new QLabel(QStringLiteral("Enable System Proxy"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(12);
    auto* explanation =
        new QLabel(Platform::platformText(QStringLiteral("Quenloft can set macOS Web and Secure Web proxy to 127.0.0.1 so "
                                  "Safari and other apps use this app’s listener.")),
                   this);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    texts->addWidget(explanation);
    auto* caption =
        new QLabel(Platform::platformText(QStringLiteral("Uses the Quenloft helper in Login Items (approve once in System "
                                  "Settings if asked). No admin password for each toggle.")),
                   this);
    caption->setWordWrap(true);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    caption->setFont(captionFont);
    caption->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(caption);
    layout->addLayout(texts);

    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setFont(captionFont);
    error_->setStyleSheet(QStringLiteral("color: #d70015;"));
    error_->setVisible(false);
    layout->addWidget(error_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    cancelButton_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    enableButton_ = new PillButton(QStringLiteral("Enable Proxy"), PillButtonStyle::Role::accent, this);
    enableButton_->setDefault(true);
    enableButton_->setAutoDefault(true);
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(enableButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addSpacing(20);

    // Escape rejects the dialog; Return presses the default button.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] { *cancelled_ = true; });
    connect(enableButton_, &QPushButton::clicked, this, &ProxyPermissionView::enableSystemProxy);
}

QString ProxyPermissionView::errorMessage() const {
    return error_->isVisible() ? error_->text() : QString();
}

void ProxyPermissionView::showError(const QString& message) {
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
}

void ProxyPermissionView::setRequesting(bool requesting) {
    isRequesting_ = requesting;
    enableButton_->setEnabled(!requesting);
}

void ProxyPermissionView::enableSystemProxy() {
    if (isRequesting_) {
        return;
    }
    setRequesting(true);
    showError(QString());
    cancelled_ = std::make_shared<bool>(false);
    const std::shared_ptr<bool> cancelled = cancelled_;
    if (!manager_.usesPrivilegedHelper()) {
        // The desktop's own setting belongs to the user: no helper to install or wait for.
        enableThroughManager(cancelled);
        return;
    }
    qInfo().noquote() << QStringLiteral("[ProxyPermission] Registering SMAppService helper…");
    HelperToolManager* helper = &helper_;
    QPointer<ProxyPermissionView> self(this);
    Platform::runThenOnMain(
        this,
        [helper] {
            helper->install();
            helper->waitUntilHelperRunnable(45);
        },
        [self, helper, cancelled] {
            if (!self || *cancelled) {
                if (self) {
                    self->setRequesting(false);
                }
                return; // the user closed the sheet meanwhile: enable nothing
            }
            if (!helper->isHelperToolInstalled()) {
                self->setRequesting(false);
                self->showError(QString::fromUtf8(notInstalledText));
                helper->openSystemSettingsLoginItems();
                return;
            }
            if (!helper->helperXPCReachableAfterLaunchWait()) {
                self->setRequesting(false);
                self->showError(QString::fromUtf8(notAnsweringText));
                helper->openSystemSettingsLoginItems();
                return;
            }
            self->enableThroughManager(cancelled);
        });
}

void ProxyPermissionView::enableThroughManager(const std::shared_ptr<bool>& cancelled) {
    QPointer<ProxyPermissionView> self(this);
    manager_.enableProxy([self, cancelled](bool success, std::optional<QString> message) {
        if (!self) {
            return;
        }
        self->setRequesting(false);
        if (*cancelled) {
            return;
        }
        if (success) {
            self->accept();
        } else if (message && *message != QLatin1String("User cancelled")) {
            self->showError(QStringLiteral("Failed to enable proxy: ") + *message);
        }
    });
}
