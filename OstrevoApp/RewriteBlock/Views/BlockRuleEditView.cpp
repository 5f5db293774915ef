#include "RewriteBlock/Views/BlockRuleEditView.h"

#include "RewriteBlock/BlockListManager.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/RulePalette.h"
#include "Widgets/TypeScale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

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
    : SheetFrame(BlockRuleForm(rule, name, urlPattern).title(),
                 BlockRuleForm(rule, name, urlPattern).confirmTitle(), PillButtonStyle::Role::destructive,
                 Body::fixed, parent),
      form_(std::move(rule), name, urlPattern), manager_(manager) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(460);
    setSubtitle(QStringLiteral("Matching requests are blocked and hidden from the traffic list."));

    auto* patternGroup = new QVBoxLayout();
    patternGroup->setSpacing(6);
    patternGroup->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Matching Rule"), this));
    pattern_ = new QLineEdit(form_.urlPattern, this);
    pattern_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    // Short samples: the whole placeholder fits the sheet's field.
    pattern_->setPlaceholderText(QStringLiteral("e.g. *.ads.test  or  api.test/track/*"));
    patternGroup->addWidget(pattern_);
    help_ = new QLabel(
        patternHelpText(palette().color(QPalette::PlaceholderText), RulePalette::accent(palette())), this);
    help_->setTextFormat(Qt::RichText);
    help_->setFont(TypeScale::font(TypeScale::Role::caption));
    patternGroup->addWidget(help_);
    contentLayout()->addLayout(patternGroup);

    auto* nameGroup = new QVBoxLayout();
    nameGroup->setSpacing(6);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(4);
    nameLine->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Name"), this));
    QLabel* optional = TypeScale::label(TypeScale::Role::label, QStringLiteral("(optional)"), this);
    QFont optionalFont = optional->font();
    optionalFont.setWeight(QFont::Normal);
    optional->setFont(optionalFont);
    nameLine->addWidget(optional);
    nameLine->addStretch(1);
    nameGroup->addLayout(nameLine);
    name_ = new QLineEdit(form_.name, this);
    // The same type size and height as the pattern field above it.
    name_->setFont(TypeScale::font(TypeScale::Role::body));
    const int fieldHeight = std::max(pattern_->sizeHint().height(), name_->sizeHint().height());
    pattern_->setFixedHeight(fieldHeight);
    name_->setFixedHeight(fieldHeight);
    nameGroup->addWidget(name_);
    contentLayout()->addLayout(nameGroup);

    connect(primaryButton(), &QPushButton::clicked, this, &BlockRuleEditView::save);
    connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.urlPattern = text;
        refresh();
    });
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.name = text; });
    pattern_->setFocus();
    refresh();
}

QPushButton* BlockRuleEditView::confirmButton() const {
    return primaryButton();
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
    primaryButton()->setEnabled(form_.canSave());
}

void BlockRuleEditView::save() {
    if (!form_.canSave()) {
        return;
    }
    form_.save(manager_);
    accept();
}
