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
        setFixedSize(RailEmptyState::badgeSize, RailEmptyState::badgeSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(RulePalette::secondary(palette(), 0.08));
        painter.drawEllipse(rect());
        const int size = RailEmptyState::symbolSize;
        const QColor color = RulePalette::tertiary(palette());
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

RailEmptyState::RailEmptyState(const Looks& looks, QWidget* parent) : QWidget(parent) {
    const SymbolPainter paint = looks.paintSymbol ? looks.paintSymbol : &symbolPixmap;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);
    column->addStretch(1);
    column->addWidget(new SymbolBadge(looks, paint, this), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    title_ = centredLabel(looks.title, 13, RulePalette::secondary(palette()), this); // headline
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    message_ = centredLabel(looks.message, 11.5, RulePalette::secondaryText(palette()), this); // subheadline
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
    if (looks.showsAdd) {
        column->addSpacing(4);
    }
    add_ = new PillButton(looks.addText, PillButtonStyle::large(PillButtonStyle::Role::accent), this);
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
        tip_ = centredLabel(looks.tip, 10, RulePalette::secondaryText(palette()), this);
        tip_->setWordWrap(true);
        column->addWidget(tip_);
    }
    column->addStretch(1);
    connect(add_, &QPushButton::clicked, this, &RailEmptyState::addRequested);
}
