#include "Certificates/Views/SslPatternAddSheet.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/TypeScale.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SslPatternAddSheet::SslPatternAddSheet(SslMitmRulesManager::Mode mode,
                                       std::function<void(const QString&)> onAdd, QWidget* parent)
    : SheetFrame(QStringLiteral("Add SSL Proxying Rule"), QStringLiteral("Add Rule"),
                 PillButtonStyle::Role::accent, Body::fixed, parent),
      onAdd_(std::move(onAdd)) {
    setObjectName(QStringLiteral("sslPatternAddSheet"));
    setMinimumWidth(400);
    contentLayout()->setSpacing(10);

    QLabel* explanationLabel = TypeScale::label(TypeScale::Role::caption, explanation(mode), contentArea());
    explanationLabel->setObjectName(QStringLiteral("explanation"));
    explanationLabel->setWordWrap(true);
    contentLayout()->addWidget(explanationLabel);

    field_ = new QLineEdit(contentArea());
    field_->setObjectName(QStringLiteral("patternField"));
    const QFont mono = TypeScale::font(TypeScale::Role::body, monospaceFont());
    field_->setFont(mono);
    field_->setPlaceholderText(QStringLiteral("e.g. api.example.com or *.example.org"));
    // The whole sample shows: the field is at least as wide as its placeholder and its own frame and insets.
    const QFontMetrics metrics(mono);
    const int frame = field_->sizeHint().width() - metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    field_->setMinimumWidth(metrics.horizontalAdvance(field_->placeholderText()) + frame + 1);
    contentLayout()->addWidget(field_);

    primaryButton()->setEnabled(false);
    connect(primaryButton(), &QPushButton::clicked, this, &SslPatternAddSheet::commit);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& value) { primaryButton()->setEnabled(!value.trimmed().isEmpty()); });
}

QPushButton* SslPatternAddSheet::addButton() const {
    return primaryButton();
}

QString SslPatternAddSheet::explanation(SslMitmRulesManager::Mode mode) {
    return mode == SslMitmRulesManager::Mode::includeOnly
               ? QStringLiteral("Hosts that match are decrypted. Wildcards supported.")
               : QStringLiteral("Hosts that match are tunneled (not decrypted). Wildcards supported.");
}

void SslPatternAddSheet::commit() {
    // Return reaches here through the default button, which is disabled while the field is blank.
    if (!primaryButton()->isEnabled()) {
        return;
    }
    const QString text = field_->text();
    if (onAdd_) {
        onAdd_(text);
    }
    field_->clear();
    accept();
}
