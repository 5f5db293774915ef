#include "BodyPreview/Views/SizeCard.h"

#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

SizeCard::SizeCard(const QString& symbol, const QString& title, const QString& subtitle,
                   const QString& buttonText, const QString& buttonSymbol, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(12);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(symbol, secondary, 28, devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setObjectName(QStringLiteral("sizeCardSubtitle"));
    // A narrow pane wraps the subtitle rather than cutting it mid-word.
    subtitle_->setWordWrap(true);
    QFont caption = subtitle_->font();
    caption.setPointSizeF(10);
    subtitle_->setFont(caption);
    QPalette pal = subtitle_->palette();
    pal.setColor(QPalette::WindowText, secondary);
    subtitle_->setPalette(pal);
    // The title shares its line with the button; the subtitle runs below both, so a narrow pane wraps it
    // over the card's whole width rather than into a thin column beside the button.
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(title_, 1);
    auto* button = new PillButton(buttonText, PillButtonStyle::Role::plain, this);
    button->setSymbol(buttonSymbol);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button_ = button;
    top->addWidget(button_);
    trailingInset_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    top->addSpacerItem(trailingInset_);
    texts->addLayout(top);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    connect(button_, &QPushButton::clicked, this, &SizeCard::buttonClicked);
}

void SizeCard::setTrailingInset(int width) {
    if (trailingInset_->sizeHint().width() == width) {
        return;
    }
    trailingInset_->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout()->invalidate();
    updateGeometry();
}

QString SizeCard::title() const {
    return title_->text();
}

QString SizeCard::subtitle() const {
    return subtitle_->text();
}

void SizeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, palette().color(QPalette::AlternateBase));
}
