#include "RewriteBlock/Views/BlockRuleEditView.h"

#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/Views/RuleIconTile.h"
#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/RulePalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, RulePalette::primary(parent->palette(), 0.12));
    line->setPalette(pal);
    return line;
}

QLabel* label(const QString& text, qreal points, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* out = new QLabel(text, parent);
    out->setTextFormat(Qt::PlainText);
    QFont font = out->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    out->setFont(font);
    QPalette pal = out->palette();
    pal.setColor(QPalette::WindowText, color);
    out->setPalette(pal);
    return out;
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

} // namespace

BlockRuleEditView::BlockRuleEditView(std::optional<BlockRule> rule, const QString& name,
                                     const QString& urlPattern, BlockListManager& manager, QWidget* parent)
    : QDialog(parent), form_(std::move(rule), name, urlPattern), manager_(manager) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(form_.title());
    setFixedWidth(460);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RulePalette::controlBackground(pal));
    setPalette(pal);
    const QColor secondary = RulePalette::secondary(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 20, 20, 16);
    header->setSpacing(14);
    auto* icon = new RuleIconTile(42, 10, 24, this);
    icon->setLook(QStringLiteral("slash.circle.fill"), RulePalette::red(), RulePalette::red(0.13));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    title_ = label(form_.title(), 15, QFont::DemiBold, RulePalette::primary(pal), this);
    subtitle_ = label(QStringLiteral("Matching requests are blocked and hidden from the traffic list."), 11,
                      QFont::Normal, secondary, this);
    // Long in wide fonts; it wraps rather than run under the close button.
    subtitle_->setWordWrap(true);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(18, 18));
    close_->setIcon(
        ruleSymbolIcon(QStringLiteral("xmark.circle.fill"), RulePalette::secondary(pal, 0.4 / 0.55), 18));
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    header->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(divider(this));

    auto* formLayout = new QVBoxLayout();
    formLayout->setContentsMargins(20, 20, 20, 20);
    formLayout->setSpacing(18);
    auto* patternGroup = new QVBoxLayout();
    patternGroup->setSpacing(7);
    patternGroup->addWidget(label(QStringLiteral("Matching Rule"), 12, QFont::DemiBold, secondary, this));
    pattern_ = new QLineEdit(form_.urlPattern, this);
    QFont mono = monospaceFont();
    mono.setPointSizeF(13);
    pattern_->setFont(mono);
    // Short samples: the whole placeholder fits the sheet's field.
    pattern_->setPlaceholderText(QStringLiteral("e.g. *.ads.test  or  api.test/track/*"));
    patternGroup->addWidget(pattern_);
    help_ = new QLabel(patternHelpText(secondary, RulePalette::accent(pal)), this);
    help_->setTextFormat(Qt::RichText);
    QFont helpFont = help_->font();
    helpFont.setPointSizeF(11);
    help_->setFont(helpFont);
    patternGroup->addWidget(help_);
    formLayout->addLayout(patternGroup);

    auto* nameGroup = new QVBoxLayout();
    nameGroup->setSpacing(7);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(4);
    nameLine->addWidget(label(QStringLiteral("Name"), 12, QFont::DemiBold, secondary, this));
    nameLine->addWidget(
        label(QStringLiteral("(optional)"), 12, QFont::Normal, RulePalette::secondaryText(pal), this));
    nameLine->addStretch(1);
    nameGroup->addLayout(nameLine);
    name_ = new QLineEdit(form_.name, this);
    // The same type size and height as the pattern field above it.
    QFont nameFont = name_->font();
    nameFont.setPointSizeF(13);
    name_->setFont(nameFont);
    const int fieldHeight = std::max(pattern_->sizeHint().height(), name_->sizeHint().height());
    pattern_->setFixedHeight(fieldHeight);
    name_->setFixedHeight(fieldHeight);
    nameGroup->addWidget(name_);
    formLayout->addLayout(nameGroup);
    column->addLayout(formLayout);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(20, 14, 20, 14);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    cancel_->setAutoDefault(false);
    confirm_ = new PillButton(form_.confirmTitle(), PillButtonStyle::Role::destructive, this);
    confirm_->setAutoDefault(false);
    footer->addWidget(cancel_);
    footer->addStretch(1);
    footer->addWidget(confirm_);
    column->addLayout(footer);

    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &BlockRuleEditView::save);
    auto* cancelShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(cancelShortcut, &QShortcut::activated, this, &QDialog::reject);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* confirmShortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(confirmShortcut, &QShortcut::activated, this, &BlockRuleEditView::save);
    }
    connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.urlPattern = text;
        refresh();
    });
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.name = text; });
    // The pattern is what the sheet is for; the close glyph comes first in the tab chain but takes no focus.
    close_->setFocusPolicy(Qt::NoFocus);
    pattern_->setFocus();
    refresh();
}

QString BlockRuleEditView::patternHelpText(const QColor& secondary, const QColor& accent) {
    const QString plain = QStringLiteral("<span style=\"color:%1\">%2</span>");
    const QString wildcard =
        QStringLiteral("<span style=\"color:%1; font-family:monospace; font-weight:600\">%2</span>");
    const QString s = cssColor(secondary);
    const QString a = cssColor(accent);
    return plain.arg(s, escaped(QStringLiteral("Use "))) + wildcard.arg(a, QStringLiteral("*")) +
           plain.arg(s, escaped(QStringLiteral(" to match any text, "))) +
           wildcard.arg(a, QStringLiteral("?")) +
           plain.arg(s, escaped(QStringLiteral(" for a single character.")));
}

void BlockRuleEditView::refresh() {
    name_->setPlaceholderText(form_.namePlaceholder());
    confirm_->setEnabled(form_.canSave());
}

void BlockRuleEditView::save() {
    if (!form_.canSave()) {
        return;
    }
    form_.save(manager_);
    accept();
}
