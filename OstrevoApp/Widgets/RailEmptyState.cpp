#include "Widgets/RailEmptyState.h"

#include "Widgets/BalancedWrap.h"
#include "Widgets/PillButton.h"
#include "Widgets/RulePalette.h"
#include "Widgets/SymbolIcons.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class SymbolBadge : public QWidget {
public:
    SymbolBadge(const RailEmptyState::Looks& looks, RailEmptyState::SymbolPainter paint, QWidget* parent)
        : QWidget(parent), looks_(looks), paint_(paint) {
        setFixedSize(looks.badgeSize, looks.badgeSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(looks_.badgeColor.isValid() ? looks_.badgeColor
                                                     : RulePalette::secondary(palette(), 0.08));
        if (looks_.badge == RailEmptyState::Badge::tile) {
            painter.drawRoundedRect(rect(), 14, 14);
        } else {
            painter.drawEllipse(rect());
        }
        const int size = looks_.symbolSize;
        const QColor color =
            looks_.symbolColor.isValid() ? looks_.symbolColor : RulePalette::tertiary(palette());
        painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                           paint_(looks_.symbol, color, size, devicePixelRatioF()));
    }

private:
    RailEmptyState::Looks looks_;
    RailEmptyState::SymbolPainter paint_;
};

QLabel* centredLabel(const QString& text, qreal points, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

} // namespace

PillButtonStyle RailEmptyState::largeRulesAccent() {
    PillButtonStyle style = PillButtonStyle::rules(PillButtonStyle::Role::accent);
    style.pointSize = 13;
    return style;
}

RailEmptyState::RailEmptyState(const Looks& looks, QWidget* parent) : QWidget(parent) {
    const SymbolPainter paint = looks.paintSymbol ? looks.paintSymbol : &symbolPixmap;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(looks.inset, looks.inset, looks.inset, looks.inset);
    column->setSpacing(looks.spacing);
    column->addStretch(1);
    if (looks.badge != Badge::bare) {
        column->addWidget(new SymbolBadge(looks, paint, this), 0, Qt::AlignHCenter);
    } else {
        auto* glyph = new QLabel(this);
        glyph->setPixmap(paint(looks.symbol, RulePalette::tertiary(palette()), 36, devicePixelRatioF()));
        column->addWidget(glyph, 0, Qt::AlignHCenter);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(looks.textSpacing);
    title_ = centredLabel(
        looks.title, 13, // headline
        looks.primaryTitle ? RulePalette::primary(palette()) : RulePalette::secondary(palette()), this);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    const QColor messageColor =
        looks.primaryTitle ? RulePalette::secondary(palette()) : RulePalette::tertiary(palette());
    message_ = centredLabel(looks.message, looks.messagePointSize, messageColor, this);
    if (looks.messageWidth > 0) {
        // A wrapped label placed by alignment would get its unwrapped height: give it both.
        // At the narrowest width that needs no extra line, so no line ends up holding a lone word.
        const int width = balancedWrapWidth(message_->font(), looks.message, looks.messageWidth);
        message_->setWordWrap(true);
        message_->setFixedWidth(width);
        message_->setFixedHeight(message_->heightForWidth(width));
    }
    const Qt::Alignment centred = looks.messageWidth > 0 ? Qt::AlignHCenter : Qt::Alignment();
    texts->addWidget(title_, 0, centred);
    texts->addWidget(message_, 0, centred);
    column->addLayout(texts);
    if (looks.spaceAboveButton > 0 && looks.showsAdd) {
        column->addSpacing(looks.spaceAboveButton);
    }
    add_ = new PillButton(looks.addText, looks.addStyle, this);
    add_->setVisible(looks.showsAdd);
    if (!looks.addSymbol.isEmpty()) {
        add_->setSymbol(looks.addSymbol);
    }
    if (!looks.addToolTip.isEmpty()) {
        add_->setToolTip(looks.addToolTip);
    }
    // Keeps its width and takes focus on click as well as by tab, like the header's buttons.
    add_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    add_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(add_, 0, Qt::AlignHCenter);
    if (!looks.tip.isEmpty()) {
        column->addSpacing(2);
        tip_ = centredLabel(looks.tip, 10, RulePalette::quaternary(palette()), this);
        tip_->setWordWrap(true);
        column->addWidget(tip_);
    }
    column->addStretch(1);
    connect(add_, &QPushButton::clicked, this, &RailEmptyState::addRequested);
}
