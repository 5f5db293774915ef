#include "Certificates/Views/SslPatternAddSheet.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SslPatternAddSheet::SslPatternAddSheet(SslMitmRulesManager::Mode mode,
                                       std::function<void(const QString&)> onAdd, QWidget* parent)
    : QDialog(parent), onAdd_(std::move(onAdd)) {
    setObjectName(QStringLiteral("sslPatternAddSheet"));
    setWindowTitle(QStringLiteral("Add SSL pattern"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Add SSL pattern"), this);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.08);
    title->setFont(headline);
    layout->addWidget(title);

    auto* explanationLabel = new QLabel(explanation(mode), this);
    explanationLabel->setObjectName(QStringLiteral("explanation"));
    explanationLabel->setWordWrap(true);
    QFont caption = explanationLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    explanationLabel->setFont(caption);
    QPalette secondary = explanationLabel->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6);
    secondary.setColor(QPalette::WindowText, text);
    explanationLabel->setPalette(secondary);
    layout->addWidget(explanationLabel);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("patternField"));
    QFont mono = monospaceFont();
    mono.setPointSize(13);
    field_->setFont(mono);
    field_->setPlaceholderText(QStringLiteral("e.g. api.example.com or *.example.org"));
    // The whole sample shows: the field is at least as wide as its placeholder and its own frame and insets.
    const QFontMetrics metrics(mono);
    const int frame = field_->sizeHint().width() - metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    field_->setMinimumWidth(metrics.horizontalAdvance(field_->placeholderText()) + frame + 1);
    layout->addWidget(field_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    add_ = new PillButton(QStringLiteral("Add"), PillButtonStyle::Role::accent, this);
    add_->setDefault(true);
    add_->setEnabled(false);
    connect(add_, &QPushButton::clicked, this, &SslPatternAddSheet::commit);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& value) { add_->setEnabled(!value.trimmed().isEmpty()); });
}

QString SslPatternAddSheet::explanation(SslMitmRulesManager::Mode mode) {
    return mode == SslMitmRulesManager::Mode::includeOnly
               ? QStringLiteral("Hosts that match are MITM\u2019d (decrypted). Wildcards supported.")
               : QStringLiteral("Hosts that match are tunneled (not decrypted). Wildcards supported.");
}

void SslPatternAddSheet::commit() {
    // Return reaches here through the default button, which is disabled while the field is blank.
    if (!add_->isEnabled()) {
        return;
    }
    const QString text = field_->text();
    if (onAdd_) {
        onAdd_(text);
    }
    field_->clear();
    accept();
}
