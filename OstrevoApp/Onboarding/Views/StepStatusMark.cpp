#include "Onboarding/Views/StepStatusMark.h"

#include "Onboarding/Views/OnboardingStyle.h"
#include "Widgets/ReadableColor.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

using namespace OnboardingStyle;

namespace {

// The mark the user ticks: the very drawing of the automatic one, taking clicks and the keyboard.
class StepCheckButton : public QAbstractButton {
public:
    explicit StepCheckButton(StepStatusMark* mark) : QAbstractButton(mark), mark_(mark) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(StepStatusMark::markSize, StepStatusMark::markSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(rect(), mark_->markPixmap(isChecked()));
    }

private:
    StepStatusMark* mark_;
};

} // namespace

StepStatusMark::StepStatusMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stepStatusMark"));
    setFixedWidth(32);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    automatic_ = new QLabel(this);
    automatic_->setObjectName(QStringLiteral("automaticMark"));
    automatic_->setFixedSize(markSize, markSize);
    layout->addWidget(automatic_, 0, Qt::AlignRight | Qt::AlignVCenter);
    checkBox_ = new StepCheckButton(this);
    checkBox_->setObjectName(QStringLiteral("stepCheckbox"));
    layout->addWidget(checkBox_, 0, Qt::AlignRight | Qt::AlignVCenter);
    checkBox_->hide();
    connect(checkBox_, &QAbstractButton::clicked, this, [this](bool checked) {
        if (setter_) {
            // The setter may replace this mark's content; keep it alive for the call.
            const std::function<void(bool)> setter = setter_;
            setter(checked);
        }
    });
}

QPixmap StepStatusMark::markPixmap(bool done) const {
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(markSize, markSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(1.5, 1.5, markSize - 3, markSize - 3);
    if (!done) {
        // A ring the eye reads against the window (3 : 1), as any control's outline.
        painter.setPen(QPen(ReadableColor::shadeIn(secondary(), palette(), 0, 3.0), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        return pixmap;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ReadableColor::shadeIn(green(), palette(), 0, 3.0));
    painter.drawEllipse(circle.adjusted(-0.75, -0.75, 0.75, 0.75));
    QPainterPath tick;
    tick.moveTo(markSize * 0.30, markSize * 0.52);
    tick.lineTo(markSize * 0.44, markSize * 0.66);
    tick.lineTo(markSize * 0.71, markSize * 0.37);
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    return pixmap;
}

void StepStatusMark::showAutomatic(bool done) {
    setter_ = nullptr;
    checkBox_->hide();
    symbolName_ = done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    automatic_->setPixmap(markPixmap(done));
    automatic_->setAccessibleName(done ? QStringLiteral("Completed automatically")
                                       : QStringLiteral("Waiting for automatic completion"));
    automatic_->show();
}

void StepStatusMark::showCheckbox(bool checked, const QString& accessibleName,
                                  std::function<void(bool)> setter) {
    automatic_->hide();
    symbolName_.clear();
    setter_ = std::move(setter);
    checkBox_->setChecked(checked);
    checkBox_->setAccessibleName(accessibleName);
    checkBox_->show();
}

bool StepStatusMark::isCheckbox() const {
    return !checkBox_->isHidden();
}
