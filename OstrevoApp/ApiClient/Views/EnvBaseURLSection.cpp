#include "ApiClient/Views/EnvBaseURLSection.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

EnvBaseURLSection::EnvBaseURLSection(EnvVariablesBinding variables, std::function<void()> onUpdate,
                                     QWidget* parent)
    : QFrame(parent), variables_(std::move(variables)), onUpdate_(std::move(onUpdate)) {
    setObjectName(QStringLiteral("baseURLCard"));
    setStyleSheet(QStringLiteral("#baseURLCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(ApiClientStyle::css(ApiClientStyle::controlBackground()),
                           ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    QLabel* caption = ApiClientStyle::envSectionCaption(QStringLiteral("BASE URL"), 10, 0.6);
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new QLabel;
    QColor blue = ApiClientStyle::blue();
    blue.setAlphaF(0.85f);
    icon->setPixmap(symbolPixmap(QStringLiteral("link"), blue, 18, 2.0));
    row->addWidget(icon);
    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("https://api.example.com"));
    field_->setFont(ApiClientStyle::monoFont(12));
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        variables_.write(writingBaseURL(variables_.read(), text));
        onUpdate_();
    });
    row->addWidget(field_, 1);
    column->addLayout(row);
    auto* hint =
        new QLabel(QString::fromUtf8("Your request URL can use {{base_url}} \u2014 set the host here; add "
                                     "other keys in the table below."));
    hint->setWordWrap(true);
    hint->setFont(ApiClientStyle::font(11));
    hint->setStyleSheet(
        QStringLiteral("color: %1; border: none;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    column->addWidget(hint);
    refresh();
}

QString EnvBaseURLSection::baseURL(const QList<EnvVariable>& variables) {
    for (const EnvVariable& v : variables) {
        if (v.key == baseURLKey)
            return v.value;
    }
    return {};
}

QList<EnvVariable> EnvBaseURLSection::writingBaseURL(QList<EnvVariable> variables, const QString& text) {
    const QString trimmed = text.trimmed();
    for (qsizetype i = 0; i < variables.size(); ++i) {
        if (variables[i].key != baseURLKey)
            continue;
        if (trimmed.isEmpty()) {
            variables.removeAt(i);
        } else {
            variables[i].value = trimmed;
            variables[i].isEnabled = true;
        }
        return variables;
    }
    if (!trimmed.isEmpty())
        variables.append(EnvVariable::make(baseURLKey, trimmed));
    return variables;
}

void EnvBaseURLSection::refresh() {
    const QString value = baseURL(variables_.read());
    if (field_->text().trimmed() != value)
        field_->setText(value);
}
