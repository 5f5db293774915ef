#include "ApiClient/Views/PostmanApiTabView.h"

#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/ApiTabChip.h"
#include "ApiClient/Views/CollectionsTableView.h"
#include "ApiClient/Views/CurlImportSheet.h"
#include "ApiClient/Views/EnvironmentPickerView.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "Platform/FileDialogs.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"

#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>

PostmanApiTabView::PostmanApiTabView(PostmanWorkspaceViewModel& vm, EnvironmentManager& environments,
                                     PostmanRequestWorkspace::Services services,
                                     Platform::FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent), vm_(vm), environments_(environments), services_(services), dialogs_(dialogs) {
    if (!services_.environments)
        services_.environments = &environments_;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->addWidget(makeSidebar());

    right_ = new QStackedWidget;
    emptyState_ = makeEmptyState();
    right_->addWidget(emptyState_);
    tabStrip_ = makeTabStrip();
    right_->addWidget(tabStrip_);
    splitter_->addWidget(right_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({260, 1000});
    outer->addWidget(splitter_);

    connect(&vm_, &PostmanWorkspaceViewModel::tabsChanged, this, &PostmanApiTabView::refreshTabs);
    connect(&vm_, &PostmanWorkspaceViewModel::selectedTabIDChanged, this, &PostmanApiTabView::refreshTabs);
    connect(&vm_, &PostmanWorkspaceViewModel::groupedRequestsChanged, this,
            &PostmanApiTabView::refreshCollections);
    connect(&vm_, &PostmanWorkspaceViewModel::selectedSavedRequestIDChanged, this,
            &PostmanApiTabView::refreshCollections);
    connect(&vm_, &PostmanWorkspaceViewModel::collectionSearchTextChanged, this, [this] {
        if (search_->text() != vm_.collectionSearchText())
            search_->setText(vm_.collectionSearchText());
    });
    refreshTabs();
    refreshCollections();
}

QWidget* PostmanApiTabView::makeSidebar() {
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("apiSidebar"));
    sidebar->setMinimumWidth(230);
    sidebar->setMaximumWidth(360);
    QColor under = palette().color(QPalette::Window).darker(104);
    sidebar->setStyleSheet(QStringLiteral("#apiSidebar { background: %1; }").arg(ApiClientStyle::css(under)));
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addLayout(makeSidebarHeader());

    QWidget* searchBox = makeSearchBox();
    auto* searchHost = new QHBoxLayout;
    searchHost->setContentsMargins(12, 0, 12, 8);
    searchHost->addWidget(searchBox);
    column->addLayout(searchHost);
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor(), 0.5)));
    column->addWidget(line);

    collections_ = new CollectionsTableView(environments_, dialogs_);
    collections_->onSelect = [this](const PostmanRequestDraft& draft) { vm_.openSavedRequest(draft); };
    collections_->onDeleteRequest = [this](const QUuid& id) { vm_.deleteSavedRequest(id); };
    collections_->onDeleteCollection = [this](const QString& host) { vm_.deleteCollection(host); };
    column->addWidget(collections_, 1);
    return sidebar;
}

// The title with New, Import and Export under it.
QVBoxLayout* PostmanApiTabView::makeSidebarHeader() {
    auto* header = new QVBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Collections"));
    title->setFont(ApiClientStyle::font(14, QFont::DemiBold));
    header->addWidget(title);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // The app's pills at the sidebar's own pixel size, so the three fit its width side by side.
    const auto sidebarButton = [](const QString& title, const QString& symbol) {
        PillButtonStyle style = PillButtonStyle::standard(PillButtonStyle::Role::plain);
        style.pixelSize = 11;
        style.horizontalInset = 8;
        auto* button = new PillButton(title, style);
        button->setSymbol(symbol);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return button;
    };
    new_ = sidebarButton(QStringLiteral("New"), QStringLiteral("plus"));
    new_->setToolTip(QStringLiteral("New request tab"));
    connect(new_, &QPushButton::clicked, &vm_, &PostmanWorkspaceViewModel::newTab);
    // A push button with a menu, as "New" and "Export" beside it are push buttons: one height and one fill.
    import_ = sidebarButton(QStringLiteral("Import"), QStringLiteral("arrow.down.doc"));
    import_->setToolTip(QStringLiteral("Import cURL or Quenloft workspace / environments JSON"));
    auto* importMenu = new QMenu(import_);
    importMenu->addAction(QString::fromUtf8("From cURL\u2026"), this, &PostmanApiTabView::showCurlImport);
    importMenu->addAction(QString::fromUtf8("Quenloft JSON\u2026"), this,
                          &PostmanApiTabView::importJSONFromPanel);
    import_->setMenu(importMenu);
    export_ = sidebarButton(QStringLiteral("Export"), QStringLiteral("square.and.arrow.up"));
    export_->setToolTip(QStringLiteral("Export workspace + environments + globals as Quenloft JSON"));
    connect(export_, &QPushButton::clicked, this, &PostmanApiTabView::exportJSONToPanel);
    for (QWidget* w :
         {static_cast<QWidget*>(new_), static_cast<QWidget*>(import_), static_cast<QWidget*>(export_)}) {
        w->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(w, 1);
    }
    header->addLayout(buttons);
    return header;
}

QWidget* PostmanApiTabView::makeSearchBox() {
    auto* searchBox = new QFrame;
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setStyleSheet(
        QStringLiteral("#searchBox { background: %1; border: 0.5px solid %2; border-radius: 7px; }")
            .arg(ApiClientStyle::css(ApiClientStyle::controlBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    auto* glass = new QLabel;
    glass->setPixmap(
        symbolPixmap(QStringLiteral("magnifyingglass"), ApiClientStyle::tertiaryColor(), 12, 2.0));
    searchRow->addWidget(glass);
    search_ = new QLineEdit(vm_.collectionSearchText());
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setFont(ApiClientStyle::font(12));
    search_->setFrame(false);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Every keystroke stores the text, then asks the model to regroup; the debounce is the model's.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        vm_.setCollectionSearchText(text);
        vm_.scheduleRegroup();
    });
    searchRow->addWidget(search_, 1);
    return searchBox;
}

QWidget* PostmanApiTabView::makeEmptyState() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(14);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(
        symbolPixmap(QStringLiteral("curlybraces.square"), ApiClientStyle::tertiaryColor(), 48, 2.0));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("No request open"));
    title->setFont(ApiClientStyle::font(17, QFont::DemiBold));
    title->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(QStringLiteral("Pick a saved request from the sidebar\nor start a new one."));
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(ApiClientStyle::font(13));
    hint->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    column->addWidget(hint, 0, Qt::AlignHCenter);
    auto* emptyNew = new PillButton(QStringLiteral("New Request"), PillButtonStyle::Role::accent);
    emptyNew->setSymbol(QStringLiteral("plus"));
    emptyNew_ = emptyNew;
    connect(emptyNew_, &QPushButton::clicked, &vm_, &PostmanWorkspaceViewModel::newTab);
    column->addSpacing(4);
    column->addWidget(emptyNew_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* PostmanApiTabView::makeTabStrip() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* chips = new QWidget;
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chipRow_ = new QHBoxLayout(chips);
    chipRow_->setContentsMargins(12, 8, 12, 8);
    chipRow_->setSpacing(2);
    plus_ = new QPushButton;
    plus_->setFixedSize(26, 26);
    plus_->setIcon(symbolIcon(QStringLiteral("plus"), ApiClientStyle::secondaryColor(), 11));
    plus_->setToolTip(QStringLiteral("New request tab"));
    plus_->setCursor(Qt::PointingHandCursor);
    connect(plus_, &QPushButton::clicked, &vm_, &PostmanWorkspaceViewModel::newTab);
    chipRow_->addSpacing(6);
    chipRow_->addWidget(plus_);
    chipRow_->addStretch(1);
    scroll->setWidget(chips);
    scroll->setFixedHeight(50);
    bar->addWidget(scroll, 1);
    picker_ = new EnvironmentPickerView(environments_, dialogs_);
    bar->addWidget(picker_);
    bar->addSpacing(12);
    column->addLayout(bar);
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    column->addWidget(line);
    workspaceHost_ = new QVBoxLayout;
    workspaceHost_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(workspaceHost_, 1);
    return page;
}

bool PostmanApiTabView::showsEmptyState() const {
    return right_->currentWidget() == emptyState_;
}

void PostmanApiTabView::refreshTabs() {
    for (ApiTabChip* chip : chips_) {
        chipRow_->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    const std::optional<QUuid> selectedID = vm_.selectedTabID();
    int position = 0;
    for (const PostmanTabRef& tab : vm_.tabs()) {
        auto* chip = new ApiTabChip(tab, selectedID && *selectedID == tab->id());
        connect(chip, &ApiTabChip::selectRequested, this,
                [this](const QUuid& id) { vm_.setSelectedTabID(id); });
        connect(chip, &ApiTabChip::closeRequested, this, [this](const QUuid& id) { vm_.closeTab(id); });
        chipRow_->insertWidget(position++, chip);
        chips_.append(chip);
    }

    picker_->setCollectionScopeKey(vm_.activeCollectionScopeKey());
    const PostmanTabRef selected = vm_.selectedTab();
    if (!selected) {
        right_->setCurrentWidget(emptyState_);
        if (workspace_) {
            workspaceHost_->removeWidget(workspace_);
            workspace_->hide();
            workspace_->deleteLater();
            workspace_ = nullptr;
        }
        return;
    }
    right_->setCurrentWidget(tabStrip_);
    if (workspace_ && workspace_->tab() == selected)
        return;
    if (workspace_) {
        workspaceHost_->removeWidget(workspace_);
        workspace_->hide();
        workspace_->deleteLater();
    }
    workspace_ = new RequestWorkspaceView(selected, vm_, services_);
    workspaceHost_->addWidget(workspace_);
    // Saving into a collection changes the tab's scope, and with it the environments on offer.
    connect(selected.get(), &PostmanTabState::changed, workspace_,
            [this] { picker_->setCollectionScopeKey(vm_.activeCollectionScopeKey()); });
}

void PostmanApiTabView::refreshCollections() {
    collections_->setCollections(vm_.groupedRequests(), vm_.selectedSavedRequestID());
}

void PostmanApiTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    vm_.loadIfNeeded();
}

void PostmanApiTabView::showCurlImport() {
    if (curlSheet_)
        curlSheet_->deleteLater();
    curlSheet_ = new CurlImportSheet(vm_, this);
    curlSheet_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(curlSheet_);
}

void PostmanApiTabView::importJSONFromPanel() {
    Platform::OpenPanelOptions options;
    options.title = QStringLiteral("Import");
    options.allowedFileTypes = {QStringLiteral("json")};
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = false;
    QPointer<PostmanApiTabView> self(this);
    dialogs_.runOpenPanel(options, [self](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        try {
            self->vm_.importJSONBundle(paths.first());
        } catch (const std::exception& error) {
            Platform::AlertOptions alert;
            alert.messageText = QStringLiteral("Import JSON failed");
            alert.informativeText = QString::fromUtf8(error.what());
            self->dialogs_.showAlert(alert);
        }
    });
}

void PostmanApiTabView::exportJSONToPanel() {
    Platform::SavePanelOptions options;
    options.title = QStringLiteral("Export");
    options.proposedFileName = exportFileName;
    options.allowedFileTypes = {QStringLiteral("json")};
    options.canCreateDirectories = true;
    QPointer<PostmanApiTabView> self(this);
    dialogs_.runSavePanel(options, [self](const std::optional<QString>& path) {
        if (!self || !path || path->isEmpty())
            return;
        try {
            self->vm_.exportJSONBundle(*path);
        } catch (const std::exception& error) {
            Platform::AlertOptions alert;
            alert.messageText = QStringLiteral("Export JSON failed");
            alert.informativeText = QString::fromUtf8(error.what());
            self->dialogs_.showAlert(alert);
        }
    });
}
