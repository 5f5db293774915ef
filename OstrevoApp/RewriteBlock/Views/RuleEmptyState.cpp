#include "RewriteBlock/Views/RuleEmptyState.h"

#include "RewriteBlock/Views/RulePalette.h"
#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/PillButton.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class SymbolCircle : public QWidget {
public:
    SymbolCircle(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(RulePalette::secondary(palette(), 0.08));
        painter.drawEllipse(rect());
        const int size = 30;
        painter.drawPixmap(
            (width() - size) / 2, (height() - size) / 2,
            ruleSymbolPixmap(symbol_, RulePalette::tertiary(palette()), size, devicePixelRatioF()));
    }

private:
    QString symbol_;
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

RuleEmptyState::RuleEmptyState(const QString& symbol, const QString& title, const QString& message,
                               const QString& tip, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new SymbolCircle(symbol, this), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    title_ = centredLabel(title, 13, RulePalette::secondary(palette()), this);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    message_ = centredLabel(message, 11.5, RulePalette::tertiary(palette()), this);
    texts->addWidget(title_);
    texts->addWidget(message_);
    column->addLayout(texts);
    column->addSpacing(4);
    PillButtonStyle addStyle = PillButtonStyle::rules(PillButtonStyle::Role::accent);
    addStyle.pointSize = 13;
    add_ = new PillButton(QStringLiteral("Add Rule"), addStyle, this);
    add_->setSymbol(QStringLiteral("plus"));
    // Keeps its width and takes focus on click as well as by tab, like the header's buttons.
    add_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    add_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(add_, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    tip_ = centredLabel(tip, 10, RulePalette::quaternary(palette()), this);
    tip_->setWordWrap(true);
    column->addWidget(tip_);
    column->addStretch(1);
    connect(add_, &QPushButton::clicked, this, &RuleEmptyState::addRequested);
}
