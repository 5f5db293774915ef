#include "Mapping/Views/MockCardView.h"

#include "ApiClient/Views/ApiClientStatusColor.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/RuleBadges.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

QLabel* styled(QLabel* label, int pixelSize, QFont::Weight weight, bool mono, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(mono ? monospaced(font) : font);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
    return label;
}

// Texts of the card's line are cut at the end, with the whole text as a tooltip, when the card is narrow.
QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, bool mono, const QColor& color,
                   QWidget* parent) {
    return styled(new ElidedLabel(text, parent), pixelSize, weight, mono, color);
}

} // namespace

MockCardView::MockCardView(const RequestMapping& mapping, bool isSelected, bool isHovered,
                           Callbacks callbacks, QWidget* parent)
    : QFrame(parent), mapping_(mapping), isSelected_(isSelected), isHovered_(isHovered),
      callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("mockCard"));
    setAttribute(Qt::WA_Hover);
    const bool enabled = mapping_.isEnabled;
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = withAlpha(primary, 0.55);
    const QColor accent = palette().color(QPalette::Highlight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);

    auto* tile = new QLabel(this);
    tile->setFixedSize(30, 30);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 7px; }")
            .arg(withAlpha(enabled ? accent : primary, enabled ? 0.14 : 0.08).name(QColor::HexArgb)));
    tile->setPixmap(
        symbolPixmap(QStringLiteral("shippingbox"), enabled ? accent : secondary, 13, devicePixelRatioF()));
    row->addWidget(tile);

    auto* description = new QWidget(this);
    auto* line = new QHBoxLayout(description);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QString method = mapping_.method.toUpper();
    line->addWidget(tintedBadge(method, methodBadgeColor(method), description));
    auto* path =
        plainLabel(mapping_.path, 12, QFont::DemiBold, true, primary, description);
    path->setObjectName(QStringLiteral("mockPath"));
    line->addWidget(path);
    auto* status = tintedBadge(QString::number(mapping_.statusCode),
                               apiClientStatusColor(mapping_.statusCode), description);
    status->setObjectName(QStringLiteral("mockStatus"));
    line->addWidget(status);
    if (!enabled) {
        auto* disabled = tintedBadge(QStringLiteral("DISABLED"), withAlpha(primary, 0.8), description);
        disabled->setObjectName(QStringLiteral("mockDisabledBadge"));
        line->addWidget(disabled);
    }
    // What the mock answers for: strong enough to read (3 : 1) when a switched-off card fades.
    const QColor matched = withAlpha(primary, 0.8);
    auto separator = [&] {
        return plainLabel(QStringLiteral("\u00B7"), 11, QFont::Normal, false, withAlpha(secondary, 0.35),
                          description);
    };
    line->addWidget(separator());
    if (!mapping_.name.isEmpty()) {
        line->addWidget(plainLabel(mapping_.name, 11, QFont::Medium, false, matched, description));
        line->addWidget(separator());
    }
    auto* host = plainLabel(mapping_.host, 11, QFont::Normal, false, matched, description);
    host->setObjectName(QStringLiteral("mockHost"));
    line->addWidget(host);
    if (mapping_.bodyPattern && !mapping_.bodyPattern->isEmpty()) {
        line->addWidget(separator());
        const QColor purple(175, 82, 222);
        // A plain label: the chip's rounded background is drawn by its style.
        QLabel* chip = styled(new QLabel(*mapping_.bodyPattern, description), 10, QFont::Normal, true,
                              withAlpha(purple, 0.8));
        chip->setObjectName(QStringLiteral("mockBodyPatternChip"));
        chip->setStyleSheet(
            chip->styleSheet() +
            QStringLiteral(" QLabel { background: %1; border-radius: 4px; padding: 2px 5px; }")
                .arg(withAlpha(purple, 0.09).name(QColor::HexArgb)));
        line->addWidget(chip);
    }
    line->addStretch(1);
    if (!enabled) {
        // Faded enough to read as off, not so far that its chips drop below 3 : 1.
        auto* dim = new QGraphicsOpacityEffect(description);
        dim->setOpacity(0.8);
        description->setGraphicsEffect(dim);
    }
    row->addWidget(description, 1);

    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("mockSwitch"));
    switch_->setChecked(enabled);
    switch_->setToolTip(enabled ? QStringLiteral("Disable mock") : QStringLiteral("Enable mock"));
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { call(callbacks_.onToggle, on); });
    row->addWidget(switch_);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("mockRemoveButton"));
    remove_->setAutoRaise(true);
    remove_->setToolTip(QStringLiteral("Remove mock"));
    refreshRemoveIcon();
    connect(remove_, &QToolButton::clicked, this, [this] { call(callbacks_.onRemove); });
    row->addWidget(remove_);
}

void MockCardView::refreshRemoveIcon() {
    const QColor secondary = withAlpha(palette().color(QPalette::WindowText), 0.55);
    remove_->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"),
                                withAlpha(secondary, isHovered_ || isSelected_ ? 1.0 : 0.85), 16));
}

void MockCardView::setSelected(bool selected) {
    if (selected != isSelected_) {
        isSelected_ = selected;
        refreshRemoveIcon();
        update();
    }
}

void MockCardView::setHovered(bool hovered) {
    if (hovered != isHovered_) {
        isHovered_ = hovered;
        refreshRemoveIcon();
        update();
    }
}

QStringList MockCardView::shownTexts() const {
    QStringList texts;
    for (const QLabel* label : findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

QMenu* MockCardView::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const bool enabled = mapping_.isEnabled;
    const QColor iconColor = palette().color(QPalette::WindowText);
    QAction* toggle =
        menu->addAction(enabled ? QStringLiteral("Disable Mock") : QStringLiteral("Enable Mock"));
    toggle->setIcon(symbolIcon(
        enabled ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"), iconColor, 14));
    connect(toggle, &QAction::triggered, this, [this, enabled] { call(callbacks_.onToggle, !enabled); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove Mock"));
    remove->setIcon(symbolIcon(QStringLiteral("trash"), QColor(255, 59, 48), 14));
    connect(remove, &QAction::triggered, this, [this] { call(callbacks_.onRemove); });
    return menu;
}

void MockCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = palette().color(QPalette::Highlight);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape,
                     isSelected_ ? withAlpha(accent, 0.1) : withAlpha(primary, isHovered_ ? 0.04 : 0.025));
    painter.setPen(QPen(isSelected_ ? withAlpha(accent, 0.3) : withAlpha(primary, 0.06), 1));
    painter.drawPath(shape);
}

void MockCardView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && callbacks_.onTap) {
        call(callbacks_.onTap);
        return;
    }
    QFrame::mousePressEvent(event);
}

void MockCardView::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    call(callbacks_.onHover, true);
}

void MockCardView::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    call(callbacks_.onHover, false);
}

void MockCardView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
