#include "ApiClient/Views/AuthorizationEditorView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace {

struct FieldLayout {
    const char* label;
    const char* key;
    const char* placeholder;
    bool secure;
};

struct FormLayout {
    QList<FieldLayout> fields;
    const char* note;
};

FormLayout formFor(AuthType kind) {
    switch (kind) {
    case AuthType::bearerToken:
        return {{{"Token", "token", "Bearer token or {{variable}}", true}},
                "Adds an Authorization: Bearer <token> header to the request."};
    case AuthType::basicAuth:
        return {{{"Username", "username", "username or {{variable}}", false},
                 {"Password", "password", "password or {{variable}}", true}},
                "Adds Base64-encoded Authorization: Basic <credentials> header."};
    case AuthType::apiKeyHeader:
        return {{{"Header Name", "headerName", "e.g. X-API-Key", false},
                 {"Header Value", "headerValue", "API key value or {{variable}}", true}},
                "Adds a custom header with the API key."};
    case AuthType::apiKeyQuery:
        return {{{"Param Name", "paramName", "e.g. api_key", false},
                 {"Param Value", "paramValue", "API key value or {{variable}}", true}},
                "Appends the API key as a query parameter."};
    case AuthType::oauth2:
        return {
            {{"Access Token", "accessToken", "Paste or {{authToken}}", true},
             {"Header Prefix", "tokenPrefix", "Bearer", false}},
            "Adds Authorization: <prefix> <token>. Set the token via the Scripts tab from a login response."};
    case AuthType::none:
        break;
    }
    return {};
}

QLabel* tertiaryText(const QString& text, int size) {
    auto* label = new QLabel(text);
    label->setFont(ApiClientStyle::font(size));
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    return label;
}

} // namespace

AuthorizationEditorView::AuthorizationEditorView(PostmanTabRef tab, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);

    auto* kindSection = new QVBoxLayout;
    kindSection->setSpacing(8);
    QLabel* caption = ApiClientStyle::envSectionCaption(QStringLiteral("AUTH TYPE"), 10, 0.8);
    kindSection->addWidget(caption);
    kindMenu_ = new QComboBox;
    for (AuthType kind : allAuthTypes())
        kindMenu_->addItem(rawValue(kind), static_cast<int>(kind));
    kindMenu_->setMaximumWidth(260);
    kindMenu_->setCurrentIndex(kindMenu_->findData(static_cast<int>(tab_->authType())));
    connect(kindMenu_, &QComboBox::activated, this, [this](int index) {
        tab_->setAuthType(static_cast<AuthType>(kindMenu_->itemData(index).toInt()));
    });
    kindSection->addWidget(kindMenu_);
    stack->addLayout(kindSection);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    stack->addWidget(line);
    formHost_ = new QVBoxLayout;
    stack->addLayout(formHost_);
    stack->addStretch(1);
    scroll->setWidget(content);

    connect(tab_.get(), &PostmanTabState::changed, this, [this] {
        if (tab_->authType() != shownKind_)
            rebuildForm();
        else
            syncFields();
    });
    rebuildForm();
}

void AuthorizationEditorView::store(const QString& key, const QString& text) {
    AuthConfigMap config = tab_->authConfig();
    config[key] = text;
    // An emptied prefix means the default one, not an empty prefix before the token.
    if (key == QLatin1String("tokenPrefix") && text.isEmpty())
        config.erase(key);
    tab_->setAuthConfig(config);
}

void AuthorizationEditorView::rebuildForm() {
    shownKind_ = tab_->authType();
    const int index = kindMenu_->findData(static_cast<int>(shownKind_));
    if (kindMenu_->currentIndex() != index)
        kindMenu_->setCurrentIndex(index);
    if (form_) {
        form_->hide();
        form_->deleteLater();
    }
    form_ = new QWidget;
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (shownKind_ == AuthType::none) {
        layout->setContentsMargins(0, 30, 0, 30);
        layout->setSpacing(12);
        auto* icon = new QLabel;
        icon->setPixmap(symbolPixmap(QStringLiteral("lock.open"), ApiClientStyle::tertiaryColor(), 36,
                                     devicePixelRatioF()));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = new QLabel(QStringLiteral("No Authentication"));
        title->setFont(ApiClientStyle::font(15, QFont::DemiBold));
        title->setStyleSheet(
            QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
        layout->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* help =
            tertiaryText(QStringLiteral("Select an auth type above to add credentials.\nUse {{variable}} "
                                        "syntax to reference environment variables."),
                         12);
        help->setAlignment(Qt::AlignCenter);
        layout->addWidget(help, 0, Qt::AlignHCenter);
    } else {
        layout->setSpacing(14);
        const FormLayout form = formFor(shownKind_);
        for (const FieldLayout& f : form.fields) {
            auto* row = new QVBoxLayout;
            row->setSpacing(6);
            auto* label = new QLabel(QString::fromUtf8(f.label));
            label->setFont(ApiClientStyle::font(11, QFont::Medium));
            label->setStyleSheet(
                QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
            row->addWidget(label);
            auto* edit = new QLineEdit;
            const QString key = QString::fromUtf8(f.key);
            edit->setObjectName(key);
            edit->setPlaceholderText(QString::fromUtf8(f.placeholder));
            edit->setEchoMode(f.secure ? QLineEdit::Password : QLineEdit::Normal);
            edit->setFont(ApiClientStyle::monoFont(13));
            edit->setStyleSheet(
                QStringLiteral("QLineEdit { padding: 8px 10px; background: %1; border: 1px solid "
                               "%2; border-radius: 6px; }")
                    .arg(ApiClientStyle::css(ApiClientStyle::textBackground()),
                         ApiClientStyle::css(ApiClientStyle::separatorColor())));
            const auto it = tab_->authConfig().find(key);
            edit->setText(it == tab_->authConfig().end() ? QString() : it->second);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, key](const QString& text) { store(key, text); });
            row->addWidget(edit);
            layout->addLayout(row);
        }
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        auto* info = new QLabel;
        info->setPixmap(symbolPixmap(QStringLiteral("info.circle"), ApiClientStyle::tertiaryColor(), 11,
                                     devicePixelRatioF()));
        note->addWidget(info, 0, Qt::AlignTop);
        QLabel* text = tertiaryText(QString::fromUtf8(form.note), 11);
        text->setWordWrap(true);
        note->addWidget(text, 1);
        layout->addSpacing(4);
        layout->addLayout(note);
    }
    formHost_->addWidget(form_);
}

void AuthorizationEditorView::syncFields() {
    for (QLineEdit* edit : form_->findChildren<QLineEdit*>()) {
        const auto it = tab_->authConfig().find(edit->objectName());
        const QString value = it == tab_->authConfig().end() ? QString() : it->second;
        if (edit->text() != value)
            edit->setText(value);
    }
}

QLineEdit* AuthorizationEditorView::field(const QString& key) const {
    return form_ ? form_->findChild<QLineEdit*>(key) : nullptr;
}
