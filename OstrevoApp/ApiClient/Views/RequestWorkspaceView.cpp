#include "ApiClient/Views/RequestWorkspaceView.h"

#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/RequestEditorView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/SaveRequestSheet.h"
#include "Widgets/AdaptiveSplitter.h"
#include "Widgets/PillButton.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>

RequestWorkspaceView::RequestWorkspaceView(PostmanTabRef tab, PostmanWorkspaceViewModel& vm,
                                           PostmanRequestWorkspace::Services services, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), vm_(vm) {
    if (!services.workspace)
        services.workspace = &vm_;
    pipeline_ = new PostmanRequestWorkspace(tab_, services, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 14, 20, 14);
    bar->setSpacing(10);
    buildMethodMenu();
    bar->addWidget(methodMenu_);
    buildUrlField();
    bar->addWidget(urlField_, 1);
    addSendAndSave(bar);
    outer->addLayout(bar);

    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    outer->addWidget(line);

    splitter_ = new AdaptiveSplitter;
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    editor_ = new RequestEditorView(tab_);
    editor_->setMinimumWidth(430);
    response_ = new ResponsePaneView(tab_, vm.scheduler());
    response_->setMinimumWidth(380);
    splitter_->addWidget(editor_);
    splitter_->addWidget(response_);
    splitter_->setSizes({560, 520});
    outer->addWidget(splitter_, 1);
    addShortcuts();

    connect(tab_.get(), &PostmanTabState::changed, this, &RequestWorkspaceView::refresh);
    refresh();
}

// Closing the window while this view goes takes the URL field's focus: its editing-finished must not reach a
// view already half destroyed.
RequestWorkspaceView::~RequestWorkspaceView() {
    urlField_->disconnect(this);
}

void RequestWorkspaceView::buildMethodMenu() {
    methodMenu_ = new QToolButton;
    methodMenu_->setPopupMode(QToolButton::InstantPopup);
    methodMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    methodMenu_->setLayoutDirection(Qt::RightToLeft);
    methodMenu_->setIcon(symbolIcon(QStringLiteral("chevron.down"), ApiClientStyle::secondaryColor(), 10));
    methodMenu_->setIconSize(QSize(10, 10));
    methodMenu_->setFont(ApiClientStyle::font(12, QFont::DemiBold));
    methodMenu_->setMinimumWidth(96);
    methodMenu_->setMaximumWidth(132);
    methodMenu_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* menu = new QMenu(methodMenu_);
    for (const QString& m : methods)
        menu->addAction(m, this, [this, m] { tab_->setMethod(m); });
    methodMenu_->setMenu(menu);
}

void RequestWorkspaceView::buildUrlField() {
    urlField_ = new QLineEdit;
    urlField_->setPlaceholderText(QStringLiteral("Enter request URL"));
    urlField_->setFont(ApiClientStyle::monoFont(13));
    urlField_->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 7px 10px; background: %1; border: 1px solid %2; "
                       "border-radius: 6px; }")
            .arg(ApiClientStyle::css(ApiClientStyle::textBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    // The field shows the query and the Params rows follow it as it is typed; the text stays as typed (a
    // lone "?", "x" before its "=") until the field is left, then reads as what is sent.
    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        typedUrl_.reset();
        {
            const QScopedValueRollback typing(typingUrl_, true);
            tab_->setUrlWithQuery(text);
        }
        typedUrl_ = TypedUrl{text, tab_->urlWithQuery()};
    });
    connect(urlField_, &QLineEdit::editingFinished, this, [this] {
        typedUrl_.reset();
        if (urlField_->text() != tab_->urlWithQuery())
            urlField_->setText(tab_->urlWithQuery());
    });
}

void RequestWorkspaceView::addSendAndSave(QHBoxLayout* bar) {
    // The app's accent pill in the URL bar's own letters.
    const QFont urlBarLetters = ApiClientStyle::font(12, QFont::DemiBold);
    PillButtonStyle sendStyle = PillButtonStyle::standard(PillButtonStyle::Role::accent);
    sendStyle.pixelSize = urlBarLetters.pixelSize();
    sendStyle.weight = urlBarLetters.weight();
    send_ = new PillButton(QStringLiteral("Send"), sendStyle);
    send_->setFont(urlBarLetters);
    send_->setMinimumWidth(72 + 12);
    send_->setFixedHeight(28);
    auto* sendLayout = new QHBoxLayout(send_);
    sendLayout->setContentsMargins(8, 0, 0, 0);
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(12, 12);
    progress_ = busy;
    sendLayout->addWidget(progress_, 0, Qt::AlignVCenter | Qt::AlignLeft);
    sendLayout->addStretch(1);
    connect(send_, &QPushButton::clicked, this, &RequestWorkspaceView::sendRequest);
    bar->addWidget(send_);

    // In the URL bar's letters, as Send beside it.
    PillButtonStyle saveStyle = PillButtonStyle::standard(PillButtonStyle::Role::plain);
    saveStyle.pixelSize = send_->font().pixelSize();
    saveStyle.weight = send_->font().weight();
    save_ = new PillButton(QStringLiteral("Save"), saveStyle);
    save_->setMinimumWidth(64);
    save_->setFixedHeight(28);
    connect(save_, &QPushButton::clicked, this, &RequestWorkspaceView::prepareSave);
    bar->addWidget(save_);
}

void RequestWorkspaceView::addShortcuts() {
    // The hints of the response pane's empty state.
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, &RequestWorkspaceView::prepareSave);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        sendKey->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sendKey, &QShortcut::activated, this, [this] {
            if (send_->isEnabled())
                sendRequest();
        });
    }
}

RequestWorkspaceView::SaveProposal RequestWorkspaceView::proposeSave(const PostmanTabState& tab) {
    SaveProposal proposal;
    proposal.name = tab.displayTitle();
    const QUrl url(tab.url());
    proposal.folder = url.isValid() && !url.host().isEmpty() ? url.host() : defaultFolder;
    return proposal;
}

void RequestWorkspaceView::prepareSave() {
    const SaveProposal proposal = proposeSave(*tab_);
    if (saveSheet_)
        saveSheet_->deleteLater();
    saveSheet_ = new SaveRequestSheet(tab_, vm_, proposal.name, proposal.folder, this);
    saveSheet_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(saveSheet_);
}

void RequestWorkspaceView::sendRequest() {
    if (tab_->isExecuting())
        return;
    pipeline_->sendRequest();
}

void RequestWorkspaceView::refresh() {
    const QString& method = tab_->method();
    methodMenu_->setText(method);
    methodMenu_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 6px; padding: 6px 10px; } "
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(ApiClientStyle::css(ApiClientStyle::methodTextColor(method)),
                 ApiClientStyle::css(ApiClientStyle::textBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    // Another change of the tab (a send ending, the method) leaves the text as typed while it still reads as
    // the tab's URL and rows.
    const QString urlText = tab_->urlWithQuery();
    const bool asTyped =
        typingUrl_ || (typedUrl_ && typedUrl_->text == urlField_->text() && typedUrl_->reads == urlText);
    if (!asTyped && urlField_->text() != urlText)
        urlField_->setText(urlText);
    // A URL of spaces is still a URL to send; only the empty text disables Send.
    send_->setEnabled(!tab_->isExecuting() && !tab_->url().isEmpty());
    progress_->setVisible(tab_->isExecuting());
}
