#include "TrafficFiles/Views/SessionRow.h"

#include "Platform/NumberText.h"
#include "Widgets/FadingButton.h"
#include "Widgets/SymbolIcons.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const QColor systemTeal(48, 176, 199);
const QColor systemRed(255, 59, 48);

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QLabel* rowLabel(const QString& text, QWidget* parent, qreal points, QFont::Weight weight,
                 const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside the load button a label would take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    QFont f = label->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// The teal document on its circle; not part of the load button, so a click on it does nothing.
class SessionIcon : public QWidget {
public:
    explicit SessionIcon(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(systemTeal, 0.14));
        p.drawEllipse(rect());
        p.drawPixmap(12, 12,
                     symbolPixmap(QStringLiteral("doc.text.fill"), systemTeal, 16, devicePixelRatioF()));
    }
};

// One line cut short at its end when the row is too narrow; text() keeps the whole name.
class EndElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// A button without chrome around the row's texts.
class PlainLoadButton : public QAbstractButton {
public:
    explicit PlainLoadButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

SessionRow::SessionRow(const SavedHarSession& session, QWidget* parent)
    : RoundedRowFrame(10, parent), session_(session) {
    setObjectName(QStringLiteral("sessionRow"));
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);

    icon_ = new SessionIcon(this);
    icon_->setObjectName(QStringLiteral("sessionIcon"));
    layout->addWidget(icon_);

    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = withAlpha(primary, 0.55);
    const QColor tertiary = withAlpha(primary, 0.3);
    load_ = new PlainLoadButton(this);
    // Takes the width the other items leave; the name gives way rather than widening the row.
    load_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    load_->setObjectName(QStringLiteral("loadSessionButton"));
    load_->setToolTip(
        QStringLiteral("Load this HAR into traffic and focus the HAR Import group in All Apps"));
    load_->setAccessibleName(session.displayName);
    auto* texts = new QVBoxLayout(load_);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(5);
    name_ = new EndElidedLabel(session.displayName, load_);
    name_->setObjectName(QStringLiteral("sessionName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    name_->setForegroundRole(QPalette::WindowText);
    QFont nameFont = name_->font();
    nameFont.setPointSizeF(13);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    texts->addWidget(name_);
    auto* detail = new QHBoxLayout();
    detail->setSpacing(6);
    count_ = rowLabel(requestCountText(session.entryCount), load_, 11, QFont::Medium, secondary);
    count_->setObjectName(QStringLiteral("sessionCount"));
    detail->addWidget(count_);
    detail->addWidget(rowLabel(QStringLiteral("·"), load_, 10, QFont::Normal, tertiary));
    date_ = rowLabel(dateText(session.createdAt), load_, 11, QFont::Normal, tertiary);
    date_->setObjectName(QStringLiteral("sessionDate"));
    detail->addWidget(date_);
    detail->addStretch(1);
    texts->addLayout(detail);
    layout->addWidget(load_, 1);
    connect(load_, &QAbstractButton::clicked, this, [this] { emit loadRequested(session_); });

    auto* trailing = new QWidget(this);
    trailing->setMinimumWidth(28);
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(0);
    trailingLayout->addStretch(1);
    auto* chevron = new QLabel(trailing);
    chevron->setObjectName(QStringLiteral("sessionChevron"));
    chevron->setPixmap(
        symbolPixmap(QStringLiteral("chevron.right"), withAlpha(tertiary, 0.5), 11, devicePixelRatioF()));
    chevron_ = chevron;
    trailingLayout->addWidget(chevron_);
    auto* remove = new FadingButton(0.9, trailing);
    remove->setFixedSize(20, 20);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFocusPolicy(Qt::StrongFocus);
    remove->setIcon(symbolIcon(QStringLiteral("trash"), withAlpha(systemRed, 0.9), 14));
    remove->setIconSize(QSize(14, 14));
    remove->setObjectName(QStringLiteral("removeSessionButton"));
    remove->setToolTip(QStringLiteral("Remove saved copy"));
    remove->setAccessibleName(QStringLiteral("Remove saved copy"));
    remove->setVisible(false);
    remove_ = remove;
    trailingLayout->addWidget(remove_);
    layout->addWidget(trailing);
    connect(remove_, &QAbstractButton::clicked, this, [this] { emit removeRequested(session_); });
}

QAbstractButton* SessionRow::removeButton() const {
    return remove_;
}

QString SessionRow::nameText() const {
    return name_->text();
}

QString SessionRow::countText() const {
    return count_->text();
}

QString SessionRow::dateText() const {
    return date_->text();
}

QString SessionRow::requestCountText(qint64 count) {
    return Platform::countText(count) +
           (count == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"));
}

QString SessionRow::dateText(const QDateTime& date, const QLocale& locale) {
    // The locale's long date without the weekday and with short month names: "Dec 13, 2026".
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    const QDateTime local = date.toLocalTime();
    // Some locales' short time still shows seconds.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(local.date(), format.trimmed()) + QStringLiteral(", ") +
           locale.toString(local.time(), time);
}

void SessionRow::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    chevron_->setVisible(!hovered);
    remove_->setShown(hovered);
    update();
}

QColor SessionRow::fillColor() const {
    return withAlpha(palette().color(QPalette::WindowText), hovered_ ? 0.06 : 0.025);
}

QColor SessionRow::borderColor() const {
    return hovered_ ? withAlpha(systemTeal, 0.25) : withAlpha(palette().color(QPalette::WindowText), 0.08);
}

void SessionRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    emit hoverChanged(session_.id, true);
}

void SessionRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit hoverChanged(session_.id, false);
}
