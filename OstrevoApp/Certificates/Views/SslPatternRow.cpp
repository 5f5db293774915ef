#include "Certificates/Views/SslPatternRow.h"

#include "Certificates/Views/EaseInOut.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/RulePalette.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

constexpr int selectionTransitionMs = 150;

QColor blend(const QColor& from, const QColor& to, qreal t) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

QColor secondary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

const QColor mitmOrange = QColor::fromRgbF(0.96f, 0.60f, 0.20f);
const QColor passBlue = QColor(0, 122, 255);

QLabel* badge(const QString& text, const QColor& foreground, bool monospaced, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = monospaced ? monospaceFont() : label->font();
    f.setPointSize(9);
    f.setBold(true);
    label->setFont(f);
    const QColor back = withAlpha(foreground, 0.12);
    const QColor ink = ReadableColor::shadeIn(foreground, parent->palette(), 0.12);
    label->setStyleSheet(QStringLiteral("QLabel { color: rgba(%1,%2,%3,%4); background: rgba(%5,%6,%7,%8); "
                                        "padding: 2px 5px; border-radius: 4px; }")
                             .arg(ink.red())
                             .arg(ink.green())
                             .arg(ink.blue())
                             .arg(ink.alphaF())
                             .arg(back.red())
                             .arg(back.green())
                             .arg(back.blue())
                             .arg(back.alphaF()));
    return label;
}

// A lock on a tinted circle; every listed row is active.
class LockTile : public QWidget {
public:
    explicit LockTile(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(accent, 0.15));
        p.drawEllipse(rect());
        p.drawPixmap(8, 8, symbolPixmap(QStringLiteral("lock.fill"), accent, 12, devicePixelRatioF()));
    }
};

} // namespace

SslPatternRow::SslPatternRow(int position, const QString& pattern, bool includeOnly, QWidget* parent)
    : QWidget(parent), position_(position), pattern_(pattern), includeOnly_(includeOnly) {
    setObjectName(QStringLiteral("sslPatternRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(10);
    layout->addWidget(new LockTile(this));

    auto* texts = new QHBoxLayout();
    texts->setSpacing(6);
    auto* patternLabel = new QLabel(pattern, this);
    patternLabel->setObjectName(QStringLiteral("patternText"));
    patternLabel->setTextFormat(Qt::PlainText);
    QFont mono = monospaceFont();
    mono.setPointSize(12);
    mono.setWeight(QFont::DemiBold);
    patternLabel->setFont(mono);
    texts->addWidget(patternLabel);
    auto* tls = badge(QStringLiteral("TLS"), RulePalette::secondaryText(palette()), true, this);
    tls->setObjectName(QStringLiteral("tlsBadge"));
    texts->addWidget(tls);
    auto* mode = badge(modeBadgeText(), includeOnly_ ? mitmOrange : passBlue, false, this);
    mode->setObjectName(QStringLiteral("modeBadge"));
    texts->addWidget(mode);
    if (const auto url = sampleUrl(pattern)) {
        auto* dot = new QLabel(QStringLiteral("\u00B7"), this);
        dot->setObjectName(QStringLiteral("sampleDot"));
        QPalette dotPalette = dot->palette();
        dotPalette.setColor(QPalette::WindowText, withAlpha(palette().color(QPalette::WindowText), 0.35));
        dot->setPalette(dotPalette);
        texts->addWidget(dot);
        sampleUrl_ = new QLabel(*url, this);
        sampleUrl_->setObjectName(QStringLiteral("sampleUrl"));
        sampleUrl_->setTextFormat(Qt::PlainText);
        QFont urlFont = monospaceFont();
        urlFont.setPointSize(11);
        sampleUrl_->setFont(urlFont);
        QPalette urlPalette = sampleUrl_->palette();
        urlPalette.setColor(QPalette::WindowText, secondary(palette()));
        sampleUrl_->setPalette(urlPalette);
        sampleUrl_->setMinimumWidth(40);
        sampleUrl_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(sampleUrl_, 1);
    }
    texts->addStretch(sampleUrl_ ? 0 : 1);
    layout->addLayout(texts, 1);

    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("activeSwitch"));
    switch_->setChecked(true);
    switch_->setToolTip(QStringLiteral("Pattern is active in the list; turn off to remove"));
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on) {
            emit removeRequested(position_);
        }
    });
    layout->addWidget(switch_);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removePatternButton"));
    remove_->setAutoRaise(true);
    remove_->setToolTip(QStringLiteral("Remove pattern"));
    remove_->setIconSize(QSize(15, 15));
    remove_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(remove_, &QToolButton::clicked, this, [this] { emit removeRequested(position_); });
    layout->addWidget(remove_);
    refreshRemoveButton();
}

QAbstractButton* SslPatternRow::activeSwitch() const {
    return switch_;
}

std::optional<QString> SslPatternRow::sampleUrl(const QString& pattern) {
    const QString trimmed = pattern.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('*'))) {
        return std::nullopt;
    }
    return QStringLiteral("https://") + trimmed;
}

QString SslPatternRow::modeBadgeText() const {
    return includeOnly_ ? QStringLiteral("MITM") : QStringLiteral("PASS");
}

void SslPatternRow::setSelected(bool selected, bool animated) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    if (selectionTransition_) {
        selectionTransition_->stop(); // turns round from where it is
    }
    const qreal target = selected ? 1.0 : 0.0;
    if (!animated || !isVisible()) {
        selection_ = target;
        refreshRemoveButton();
        update();
        return;
    }
    auto* transition = new QVariantAnimation(this);
    transition->setObjectName(QStringLiteral("selectionTransition"));
    transition->setDuration(selectionTransitionMs);
    transition->setEasingCurve(easeInOutCurve());
    transition->setStartValue(selection_);
    transition->setEndValue(target);
    connect(transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        selection_ = value.toReal();
        refreshRemoveButton();
        update();
    });
    selectionTransition_ = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}

QColor SslPatternRow::fillColor() const {
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor primary = palette().color(QPalette::WindowText);
    return blend(withAlpha(primary, hovered_ ? 0.04 : 0.025), withAlpha(accent, 0.10), selection_);
}

QColor SslPatternRow::outlineColor() const {
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor primary = palette().color(QPalette::WindowText);
    return blend(withAlpha(primary, 0.06), withAlpha(accent, 0.30), selection_);
}

void SslPatternRow::refreshRemoveButton() {
    // Hover is never animated, so it shows at once whatever the selection is doing.
    // At rest still 3 : 1 on the row.
    const qreal opacity = hovered_ ? 1.0 : 0.85 + (1.0 - 0.85) * selection_;
    remove_->setIcon(
        symbolIcon(QStringLiteral("xmark.circle.fill"), withAlpha(secondary(palette()), opacity), 15));
    remove_->setProperty("iconOpacity", opacity);
}

QMenu* SslPatternRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QColor text = palette().color(QPalette::WindowText);
    QAction* copy =
        menu->addAction(symbolIcon(QStringLiteral("doc.on.doc"), text), QStringLiteral("Copy Pattern"));
    connect(copy, &QAction::triggered, this, [this] { emit copyRequested(position_); });
    menu->addSeparator();
    QAction* remove = menu->addAction(symbolIcon(QStringLiteral("trash"), QColor(255, 59, 48)),
                                      QStringLiteral("Remove Pattern"));
    connect(remove, &QAction::triggered, this, [this] { emit removeRequested(position_); });
    return menu;
}

void SslPatternRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, fillColor());
    p.setPen(QPen(outlineColor(), 1));
    p.drawPath(shape);
}

void SslPatternRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(position_);
    }
    QWidget::mouseReleaseEvent(event);
}

void SslPatternRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    refreshRemoveButton();
    update();
    emit hoverChanged(position_, true);
    QWidget::enterEvent(event);
}

void SslPatternRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    refreshRemoveButton();
    update();
    emit hoverChanged(position_, false);
    QWidget::leaveEvent(event);
}

void SslPatternRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
