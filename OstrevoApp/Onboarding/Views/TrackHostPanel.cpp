#include "Onboarding/Views/TrackHostPanel.h"

#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingStyle.h"
#include "Platform/PlatformTexts.h"
#include "Widgets/TypeScale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingStyle;

namespace {
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(opacity);
    return color;
}
} // namespace

TrackHostPanel::TrackHostPanel(ProxyOnboardingModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("trackHostPanel"));
    setStyleSheet(
        QStringLiteral("QFrame#trackHostPanel { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(rgba(primary(0.04)), rgba(primary(0.06))));
    const bool sheet = model.placement() == OnboardingPanePlacement::modalSheet;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbol(QStringLiteral("cursorarrow.rays"), secondary(), 14));
    auto* title = new QLabel(QStringLiteral("Track a host"), this);
    title->setObjectName(QStringLiteral("trackHostTitle"));
    title->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary())));
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    layout->addLayout(header);

    if (sheet) {
        hint_ = new QLabel(Platform::platformText(QStringLiteral(
                               "Open the Traffic tab first, or use setup beside the list on Mac.")),
                           this);
        hint_->setObjectName(QStringLiteral("trackHostHint"));
        hint_->setWordWrap(true);
        hint_->setFont(textFont(TextStyle::caption2));
        hint_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary())));
        layout->addWidget(hint_);
    }

    auto* hostRow = new QHBoxLayout();
    hostRow->setSpacing(10);
    chip_ = new QLabel(this);
    chip_->setObjectName(QStringLiteral("trackHostChip"));
    chip_->setWordWrap(true);
    chip_->setFont(textFont(TextStyle::body, QFont::DemiBold));
    chip_->setMaximumWidth(sheet ? QWIDGETSIZE_MAX : 300);
    chip_->setSizePolicy(sheet ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    hostRow->addWidget(chip_, sheet ? 1 : 0);
    if (!sheet) {
        hostRow->addStretch(1);
    }
    tracked_ = new QLabel(this);
    tracked_->setObjectName(QStringLiteral("trackedLabel"));
    tracked_->setText(QStringLiteral("Tracked"));
    tracked_->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
    tracked_->setStyleSheet(QStringLiteral("color: %1; padding: 0 4px;").arg(rgba(green())));
    hostRow->addWidget(tracked_);
    trackedIcon_ = new QLabel(this);
    trackedIcon_->setObjectName(QStringLiteral("trackedIcon"));
    trackedIcon_->setPixmap(symbol(QStringLiteral("checkmark.circle.fill"), green(), 14));
    hostRow->insertWidget(hostRow->indexOf(tracked_), trackedIcon_);
    track_ = new QPushButton(QStringLiteral("Track"), this);
    track_->setObjectName(QStringLiteral("trackButton"));
    TypeScale::apply(track_, TypeScale::Role::label);
    track_->setAccessibleName(QStringLiteral("Track selected host: pin and enable SSL decrypt"));
    track_->setMinimumWidth(72);
    track_->setDefault(true);
    hostRow->addWidget(track_);
    layout->addLayout(hostRow);
    connect(track_, &QPushButton::clicked, &model_, &ProxyOnboardingModel::trackSelectedHost);
    refresh();
}

void TrackHostPanel::refresh() {
    const bool hasHost = !model_.trackedHost().isEmpty();
    const bool isTracked = model_.trackedHostIsTracked();
    chip_->setText(hasHost ? model_.selectedTrafficHostForTrack()
                           : Platform::platformText(QStringLiteral("Tap a row in the traffic list")));
    chip_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                       " padding: 10px 12px; }")
            .arg(rgba(hasHost ? accent() : secondary()),
                 rgba(hasHost ? withOpacity(accent(), 0.12) : primary(0.04)),
                 rgba(hasHost ? withOpacity(accent(), 0.38) : QColor(Qt::transparent))));
    tracked_->setVisible(isTracked);
    trackedIcon_->setVisible(isTracked);
    track_->setVisible(!isTracked);
    track_->setEnabled(hasHost && !isTracked);
}
