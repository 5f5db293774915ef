#include "ApiClient/Execution/RequestComposerView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Platform/NumberText.h"

#include "BodyPreview/BodyFormatter.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/SelectableMonospacedTextBlock.h"

#include "Widgets/PillButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFont monospaced(int size) {
    QFont font = monospaceFont();
    font.setPointSize(size);
    return font;
}

QFrame* divider(Qt::Orientation orientation) {
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

QPushButton* tabButton(const QString& title) {
    auto* button = new QPushButton(title);
    // A segment of the app's pill family: the shown tab is the checked one.
    button->setCheckable(true);
    button->setMinimumWidth(90);
    return button;
}

QString rgba(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

QWidget* errorBox(const QString& description) {
    auto* box = new QWidget;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    boxLayout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("\u26A0 Error"));
    title->setStyleSheet(QStringLiteral("color: red; font-weight: 600; font-size: 14pt;"));
    auto* text = new QLabel(description);
    text->setFont(monospaced(13));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    boxLayout->addWidget(title);
    boxLayout->addWidget(text);
    boxLayout->addStretch(1);
    return box;
}

QWidget* responseHeadersList(const HeaderMap& headers) {
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Response Headers"));
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    listLayout->addWidget(title);
    // QMap keeps names in plain, case-sensitive order.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        rowLayout->setSpacing(12);
        auto* name = new QLabel(it.key());
        QFont nameFont = monospaced(12);
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        name->setFixedWidth(200);
        auto* value = new QLabel(it.value());
        value->setFont(monospaced(12));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
        rowLayout->addWidget(name, 0, Qt::AlignTop);
        rowLayout->addWidget(value, 1, Qt::AlignTop);
        listLayout->addWidget(row);
    }
    listLayout->addStretch(1);
    return list;
}

QWidget* noResponseYet() {
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto* symbol = new QLabel(QStringLiteral("\u2B06"));
    symbol->setStyleSheet(QStringLiteral("font-size: 32pt; color: rgba(128,128,128,0.5);"));
    auto* title = new QLabel(QStringLiteral("No response yet"));
    title->setStyleSheet(
        QStringLiteral("font-size: 14pt; font-weight: 500; color: palette(placeholder-text);"));
    auto* hint = new QLabel(QStringLiteral("Click 'Send' to execute the request"));
    hint->setStyleSheet(QStringLiteral("font-size: 12pt; color: rgba(128,128,128,0.7);"));
    for (QLabel* label : {symbol, title, hint}) {
        emptyLayout->addWidget(label, 0, Qt::AlignHCenter);
    }
    emptyLayout->addStretch(1);
    return empty;
}

} // namespace

RequestComposerView::RequestComposerView(const HttpRequest& originalRequest, const QString& originalUrl,
                                         RequestExecutor& executor, QWidget* parent)
    : QDialog(parent), originalRequest_(originalRequest), originalUrl_(originalUrl), executor_(&executor) {
    setWindowTitle(QStringLiteral("Request Composer"));
    setMinimumSize(1200, 700);
    state_.selectedMethod = originalRequest.method;
    state_.url = originalUrl;
    for (auto it = originalRequest.headers.cbegin(); it != originalRequest.headers.cend(); ++it) {
        state_.headers.append(HeaderRow{QUuid::createUuid(), it.key(), it.value(), true});
    }
    state_.bodyText = QString::fromUtf8(originalRequest.body);
    buildViews();
    refresh();
}

void RequestComposerView::setState(const State& state) {
    state_ = state;
    refresh();
}

QColor RequestComposerView::methodColor(const QString& method) {
    return ApiClientStyle::methodColor(method);
}

QColor RequestComposerView::statusColor(quint16 statusCode) {
    if (statusCode >= 200 && statusCode <= 299)
        return QColor(52, 199, 89);
    if (statusCode >= 300 && statusCode <= 399)
        return QColor(0, 122, 255);
    if (statusCode >= 400 && statusCode <= 499)
        return QColor(255, 149, 0);
    if (statusCode >= 500 && statusCode <= 599)
        return QColor(255, 59, 48);
    return QColor(128, 128, 128);
}

QString RequestComposerView::badgeText(const HttpResponse& response, double executionTime) {
    return QString::number(response.statusCode) + QLatin1Char(' ') + response.statusText + QLatin1Char(' ') +
           Platform::durationText(qRound64(executionTime * 1000.0));
}

void RequestComposerView::sendRequest() {
    state_.isExecuting = true;
    state_.error.reset();
    state_.response.reset();
    state_.executionTime.reset();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const HttpRequest request = buildRequest();
    refresh();
    QPointer<RequestComposerView> self(this);
    executor_->execute(request, state_.timeout, [self, start](RequestResult result) {
        // A sheet closed meanwhile never sees its answer.
        if (self) {
            self->handleResult(start, result);
        }
    });
}

void RequestComposerView::handleResult(const QDateTime& start, const RequestResult& result) {
    state_.isExecuting = false;
    state_.executionTime = start.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    RequestHistoryItem item;
    item.method = state_.selectedMethod;
    item.url = state_.url;
    item.timestamp = QDateTime::currentDateTimeUtc();
    if (const auto* response = std::get_if<HttpResponse>(&result)) {
        state_.response = *response;
        state_.error.reset();
        state_.selectedResponseTab = 2;
        item.response = *response;
    } else {
        const RequestError& error = std::get<RequestError>(result);
        state_.error = error;
        state_.response.reset();
        item.error = error.errorDescription();
    }
    state_.requestHistory.append(item);
    refresh();
}

void RequestComposerView::replaceSmartQuotes(const QString& text) {
    state_.bodyText = PlainTextEditor::straightenedQuotes(text);
}

void RequestComposerView::addHeaderRow() {
    state_.headers.append(HeaderRow{});
    refresh();
}

void RequestComposerView::removeHeaderRow(int position) {
    if (position >= 0 && position < state_.headers.size()) {
        state_.headers.removeAt(position);
    }
    refresh();
}

void RequestComposerView::buildViews() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeUrlBar());
    root->addWidget(divider(Qt::Horizontal));

    // Main split.
    auto* split = new QHBoxLayout;
    split->setSpacing(0);
    auto* requestPane = new QWidget;
    requestPane->setFixedWidth(500);
    auto* requestLayout = new QVBoxLayout(requestPane);
    requestLayout->setContentsMargins(0, 0, 0, 0);
    requestLayout->setSpacing(0);
    requestLayout->addWidget(makeRequestTabBar());
    requestLayout->addWidget(divider(Qt::Horizontal));

    requestStack_ = new QStackedWidget;
    auto* headerScroll = new QScrollArea;
    headerScroll->setWidgetResizable(true);
    auto* headerHost = new QWidget;
    headerList_ = new QVBoxLayout(headerHost);
    headerList_->setContentsMargins(0, 12, 0, 12);
    headerList_->setSpacing(0);
    headerScroll->setWidget(headerHost);
    requestStack_->addWidget(headerScroll);
    requestStack_->addWidget(makeBodyPage());
    requestStack_->addWidget(new QWidget);
    requestLayout->addWidget(requestStack_, 1);

    split->addWidget(requestPane);
    split->addWidget(divider(Qt::Vertical));
    responseStack_ = new QStackedWidget;
    split->addWidget(responseStack_, 1);
    root->addLayout(split, 1);
}

// The method, the URL, Send and the status of the last answer.
QWidget* RequestComposerView::makeUrlBar() {
    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 12, 16, 12);
    barLayout->setSpacing(12);
    methodMenu_ = new QComboBox;
    methodMenu_->addItems(methods);
    methodMenu_->setFixedWidth(110);
    connect(methodMenu_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!refreshing_) {
            state_.selectedMethod = text;
            refresh();
        }
    });
    urlField_ = new QLineEdit;
    urlField_->setPlaceholderText(QStringLiteral("Enter request URL"));
    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.url = text;
        refresh();
    });
    sendButton_ = new PillButton(QStringLiteral("Send"), PillButtonStyle::Role::accent);
    sendButton_->setMinimumWidth(90);
    connect(sendButton_, &QPushButton::clicked, this, &RequestComposerView::sendRequest);
    statusBadge_ = new QLabel;
    barLayout->addWidget(methodMenu_);
    barLayout->addWidget(urlField_, 1);
    barLayout->addWidget(sendButton_);
    barLayout->addStretch(0);
    barLayout->addWidget(statusBadge_);
    return bar;
}

QWidget* RequestComposerView::makeRequestTabBar() {
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(40);
    tabBar->setAutoFillBackground(true);
    auto* tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(12, 0, 12, 0);
    tabLayout->setSpacing(6);
    headersTab_ = tabButton(QStringLiteral("Headers"));
    bodyTab_ = tabButton(QStringLiteral("Body"));
    connect(headersTab_, &QPushButton::clicked, this, [this] {
        state_.selectedTab = 1;
        refresh();
    });
    connect(bodyTab_, &QPushButton::clicked, this, [this] {
        state_.selectedTab = 2;
        refresh();
    });
    tabLayout->addWidget(headersTab_);
    tabLayout->addWidget(bodyTab_);
    tabLayout->addStretch(1);
    return tabBar;
}

// The body's type and its editor.
QWidget* RequestComposerView::makeBodyPage() {
    auto* bodyPage = new QWidget;
    auto* bodyLayout = new QVBoxLayout(bodyPage);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* bodyHeader = new QHBoxLayout;
    auto* bodyTitle = new QLabel(QStringLiteral("Body"));
    bodyTitle->setStyleSheet(QStringLiteral("font-weight: 600; padding-left: 16px; padding-top: 12px;"));
    bodyTypeMenu_ = new QComboBox;
    ApiClientStyle::bodyTypePickerOptions(bodyTypeMenu_, allBodyTypes());
    bodyTypeMenu_->setFixedWidth(180);
    connect(bodyTypeMenu_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_ && index >= 0) {
            state_.bodyType = static_cast<RequestBodyType>(bodyTypeMenu_->itemData(index).toInt());
        }
    });
    bodyHeader->addWidget(bodyTitle);
    bodyHeader->addStretch(1);
    bodyHeader->addWidget(bodyTypeMenu_);
    bodyHeader->setContentsMargins(0, 0, 16, 0);
    bodyLayout->addLayout(bodyHeader);
    bodyEditor_ = new PlainTextEditor;
    connect(bodyEditor_, &PlainTextEditor::textEdited, this, [this](const QString& text) {
        if (!refreshing_) {
            replaceSmartQuotes(text);
        }
    });
    auto* editorHost = new QVBoxLayout;
    editorHost->setContentsMargins(16, 16, 16, 16);
    editorHost->addWidget(bodyEditor_);
    bodyLayout->addLayout(editorHost, 1);
    return bodyPage;
}

void RequestComposerView::refresh() {
    refreshing_ = true;
    const int methodIndex = methods.indexOf(state_.selectedMethod);
    methodMenu_->setCurrentIndex(methodIndex);
    if (urlField_->text() != state_.url) {
        urlField_->setText(state_.url);
    }
    sendButton_->setEnabled(!state_.isExecuting && !state_.url.isEmpty());
    sendButton_->setText(state_.isExecuting ? QStringLiteral("\u25CC Send") : QStringLiteral("\u27A4 Send"));
    if (state_.response && state_.executionTime) {
        const QColor color = statusColor(state_.response->statusCode);
        statusBadge_->setText(QStringLiteral("\u25CF ") + badgeText(*state_.response, *state_.executionTime));
        statusBadge_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 600; padding: 6px 12px; "
                                                   "border-radius: 4px; background: %2; }")
                                        .arg(color.name(), rgba(color, 0.15)));
        statusBadge_->show();
    } else {
        statusBadge_->hide();
    }
    headersTab_->setChecked(state_.selectedTab == 1);
    bodyTab_->setChecked(state_.selectedTab == 2);
    requestStack_->setCurrentIndex(state_.selectedTab == 1 ? 0 : state_.selectedTab == 2 ? 1 : 2);
    const int typeIndex = bodyTypeMenu_->findData(static_cast<int>(state_.bodyType));
    bodyTypeMenu_->setCurrentIndex(typeIndex);
    bodyEditor_->setText(state_.bodyText);
    refreshHeaders();
    refreshResponse();
    refreshing_ = false;
}

void RequestComposerView::refreshHeaders() {
    while (QLayoutItem* item = headerList_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < state_.headers.size(); ++i) {
        const HeaderRow& row = state_.headers[i];
        auto* entry = new QWidget;
        auto* layout = new QHBoxLayout(entry);
        layout->setContentsMargins(16, 4, 16, 4);
        layout->setSpacing(12);
        auto* toggle = new QCheckBox;
        toggle->setChecked(row.isEnabled);
        connect(toggle, &QCheckBox::toggled, this, [this, i](bool on) {
            if (i < state_.headers.size())
                state_.headers[i].isEnabled = on;
        });
        auto* fields = new QVBoxLayout;
        fields->setSpacing(4);
        auto* key = new QLineEdit(row.key);
        key->setPlaceholderText(QStringLiteral("Key"));
        auto* value = new QLineEdit(row.value);
        value->setPlaceholderText(QStringLiteral("Value"));
        for (QLineEdit* field : {key, value}) {
            field->setFont(monospaced(13));
            field->setFrame(false);
            field->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 12px; border-radius: 4px; "
                                                "background: palette(base); }"));
            fields->addWidget(field);
        }
        connect(key, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (i < state_.headers.size())
                state_.headers[i].key = text;
        });
        connect(value, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (i < state_.headers.size())
                state_.headers[i].value = text;
        });
        auto* remove = new QPushButton(QStringLiteral("\u2715"));
        remove->setFlat(true);
        remove->setStyleSheet(QStringLiteral("color: red;"));
        connect(remove, &QPushButton::clicked, this, [this, i] { removeHeaderRow(i); });
        layout->addWidget(toggle, 0, Qt::AlignTop);
        layout->addLayout(fields, 1);
        layout->addWidget(remove, 0, Qt::AlignTop);
        headerList_->addWidget(entry);
        if (i + 1 < state_.headers.size()) {
            auto* line = divider(Qt::Horizontal);
            line->setContentsMargins(50, 0, 0, 0);
            headerList_->addWidget(line);
        }
    }
    auto* add = new QPushButton(QStringLiteral("\u2295 Add Header"));
    add->setFlat(true);
    add->setStyleSheet(QStringLiteral("QPushButton { color: #007aff; text-align: left; padding-left: 50px; "
                                      "padding-top: 12px; border: none; }"));
    connect(add, &QPushButton::clicked, this, &RequestComposerView::addHeaderRow);
    headerList_->addWidget(add);
    headerList_->addStretch(1);
}

void RequestComposerView::refreshResponse() {
    if (responsePage_) {
        responseStack_->removeWidget(responsePage_);
        responsePage_->deleteLater();
    }
    responsePage_ = new QWidget;
    auto* layout = new QVBoxLayout(responsePage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (state_.error) {
        layout->addWidget(errorBox(state_.error->errorDescription()));
    } else if (state_.response) {
        addResponse(layout, *state_.response);
    } else {
        layout->addWidget(noResponseYet());
    }
    responseStack_->addWidget(responsePage_);
    responseStack_->setCurrentWidget(responsePage_);
}

void RequestComposerView::addResponse(QVBoxLayout* layout, const HttpResponse& response) {
    const FormattedBody formatted =
        formatBodyForDisplay(response.body, response.headers, static_cast<int>(response.statusCode));
    const bool headersTab = state_.selectedResponseTab == 1;
    layout->addWidget(responseTabBar(headersTab, formatted.isJson));
    layout->addWidget(divider(Qt::Horizontal));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    if (headersTab) {
        scroll->setWidget(responseHeadersList(response.headers));
    } else if (formatted.isBinary) {
        scroll->setWidget(selectableMonospacedTextBlock(formatted.text));
    } else {
        scroll->setWidget(selectableMonospacedPrimaryTextBlock(formatted.text));
    }
    layout->addWidget(scroll, 1);
}

QWidget* RequestComposerView::responseTabBar(bool headersTab, bool jsonBody) {
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(40);
    auto* tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(12, 0, 12, 0);
    tabLayout->setSpacing(6);
    auto* headersButton = tabButton(QStringLiteral("Headers"));
    auto* bodyButton = tabButton(QStringLiteral("Body"));
    headersButton->setChecked(headersTab);
    bodyButton->setChecked(!headersTab);
    connect(headersButton, &QPushButton::clicked, this, [this] {
        state_.selectedResponseTab = 1;
        refresh();
    });
    connect(bodyButton, &QPushButton::clicked, this, [this] {
        state_.selectedResponseTab = 2;
        refresh();
    });
    tabLayout->addWidget(headersButton);
    tabLayout->addWidget(bodyButton);
    tabLayout->addStretch(1);
    if (jsonBody && !headersTab) {
        auto* format = new QComboBox;
        format->addItem(QStringLiteral("JSON"));
        format->setFixedWidth(80);
        tabLayout->addWidget(format);
    }
    return tabBar;
}
