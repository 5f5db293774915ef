#include "Inspector/Views/RequestPane.h"

#include "Inspector/InspectorBodyViews.h"
#include "Inspector/TrafficDetailModel.h"
#include "Inspector/Views/BodyEditorStack.h"
#include "Inspector/Views/BreakpointCurlPreviewView.h"
#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/EditableRequestHeadersTableView.h"
#include "Inspector/Views/RequestCurlTabView.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Platform/UserDefaults.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/SymbolIcons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void controlBackground(QWidget* widget) {
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Button);
}

} // namespace

RequestPane::RequestPane(TrafficDetailModel& model, const QString& storedTab, Platform::Scheduler& scheduler,
                         std::function<void()> openInApiClient, QWidget* parent)
    : DetailPane(parent), model_(model), scheduler_(scheduler), lastRequestTab_(storedTab) {
    setObjectName(QStringLiteral("RequestPane"));
    QVBoxLayout* column = this->column();

    auto* headerBar = new QWidget(this);
    controlBackground(headerBar);
    auto* headerRow = new QHBoxLayout(headerBar);
    headerRow->setContentsMargins(12, 10, 12, 10);
    headerRow->setSpacing(12);
    url_ = new QLabel(headerBar);
    url_->setObjectName(QStringLiteral("requestURL"));
    url_->setTextFormat(Qt::PlainText);
    url_->setWordWrap(true);
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    url_->setFont(mono);
    url_->setForegroundRole(QPalette::PlaceholderText);
    url_->setContentsMargins(4, 0, 0, 0);
    url_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(url_, 1, Qt::AlignTop);
    headerRow->addSpacing(8);
    apiClient_ = new QPushButton(QStringLiteral("Open in API Client"), headerBar);
    apiClient_->setObjectName(QStringLiteral("openInApiClient"));
    apiClient_->setToolTip(QStringLiteral("Open this request in API Client to edit and send"));
    const QColor accent = palette().color(QPalette::Highlight);
    apiClient_->setIcon(symbolIcon(QStringLiteral("paperplane.fill"), accent, 10));
    QFont buttonFont = apiClient_->font();
    buttonFont.setPointSize(11);
    buttonFont.setWeight(QFont::DemiBold);
    apiClient_->setFont(buttonFont);
    QColor tint = accent;
    tint.setAlphaF(0.12);
    apiClient_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: rgba(%2,%3,%4,%5); border: none;"
                       " border-radius: 6px; padding: 5px 10px; }")
            .arg(accent.name())
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alphaF()));
    connect(apiClient_, &QPushButton::clicked, this, [openInApiClient] {
        if (openInApiClient) {
            openInApiClient();
        }
    });
    headerRow->addWidget(apiClient_, 0, Qt::AlignTop);
    column->addWidget(headerBar);
    column->addWidget(horizontalRule(this));

    auto* tabBar = new QWidget(this);
    tabBar->setObjectName(QStringLiteral("requestTabBar"));
    controlBackground(tabBar);
    tabBar->setMinimumHeight(38);
    auto* tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(10, 0, 10, 0);
    tabRow->setSpacing(10);
    QStringList titles;
    for (RequestDetailTab tab : allRequestTabs()) {
        titles << rawValue(tab);
    }
    addTabButtons(tabRow, titles, int(allRequestTabs().indexOf(selectedTab())),
                  [this](int index) { selectTab(allRequestTabs().at(index)); });
    // Inert for now: the choice is not recorded and the label always reads FORM.
    formatMenu_ = new QToolButton(tabBar);
    formatMenu_->setObjectName(QStringLiteral("bodyFormatMenu"));
    formatMenu_->setText(QStringLiteral("FORM"));
    formatMenu_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(formatMenu_);
    menu->addAction(QStringLiteral("FORM"));
    menu->addAction(QStringLiteral("JSON"));
    formatMenu_->setMenu(menu);
    tabRow->addWidget(formatMenu_);
    column->addWidget(tabBar);
    column->addWidget(horizontalRule(this));

    addContentArea();

    connect(&model_, &TrafficDetailModel::changed, this, &RequestPane::refresh);
    refresh();
}

DetailViewModeButton* RequestPane::tabButton(RequestDetailTab tab) const {
    return tabButtonAt(int(allRequestTabs().indexOf(tab)));
}

QString RequestPane::urlText(const TrafficEntry& entry) {
    if (!entry.request.url.isEmpty()) {
        return entry.request.url;
    }
    return entry.scheme + QStringLiteral("://") + entry.host + entry.request.path;
}

void RequestPane::selectTab(RequestDetailTab tab) {
    lastRequestTab_ = rawValue(tab);
    Platform::UserDefaults::standard().setValue(QStringLiteral("lastSelectedRequestDetailTab"),
                                                lastRequestTab_);
    refresh();
}

QString RequestPane::contentKey() const {
    const TrafficEntry entry = model_.effectiveEntry();
    const RequestDetailTab tab = selectedTab();
    QString key = rawValue(tab) + QLatin1Char('|') + entry.id;
    if (model_.isEditingRequest()) {
        // Editors follow their bindings themselves; rebuilding would take the focus away while typing.
        return key + QStringLiteral("|edit");
    }
    if (tab == RequestDetailTab::curl) {
        return key;
    }
    return key + QLatin1Char('|') + QString::number(qHash(entry.request)) + QLatin1Char('|') + entry.host;
}

void RequestPane::refresh() {
    const TrafficEntry entry = model_.effectiveEntry();
    url_->setText(urlText(entry));
    apiClient_->setVisible(!model_.breakpointEditing());
    const RequestDetailTab tab = selectedTab();
    markSelectedTab(int(allRequestTabs().indexOf(tab)));
    formatMenu_->setVisible(tab == RequestDetailTab::body);
    showContentFor(contentKey());
}

QWidget* RequestPane::makeBodyEditor() {
    const TrafficDetailBreakpointEditing& editing = *model_.breakpointEditing();
    return new BodyEditorStack(editing.requestBodyText, editing.request.get().headers, this);
}

void RequestPane::rebuildContent() {
    const TrafficEntry entry = model_.effectiveEntry();
    const RequestDetailTab tab = selectedTab();
    // The cURL view keeps its command while the same exchange is shown.
    if (tab == RequestDetailTab::curl && !model_.isEditingRequest() && curlView_ && curlView_ == content() &&
        curlView_->entryId() == entry.id) {
        curlView_->setExchange(entry.id, entry.request, entry.host, entry.scheme);
        return;
    }
    retireContent();
    QWidget* next = nullptr;
    if (model_.isEditingRequest()) {
        const TrafficDetailBreakpointEditing& editing = *model_.breakpointEditing();
        switch (tab) {
        case RequestDetailTab::header:
            next = new EditableRequestHeadersTableView(editing.request, entry.host, this);
            break;
        case RequestDetailTab::body:
            next = makeBodyEditor();
            break;
        case RequestDetailTab::raw: {
            auto* raw = new RequestRawPreviewView(editing.request.get(), entry.host, this);
            const Binding<HttpRequest> request = editing.request;
            const QString host = entry.host;
            connect(request.notifier.get(), &BindingNotifier::changed, raw,
                    [raw, request, host] { raw->setRequest(request.get(), host); });
            next = raw;
            break;
        }
        case RequestDetailTab::curl:
            next = new BreakpointCurlPreviewView(editing.request, entry.host, entry.scheme, this);
            break;
        }
    } else {
        switch (tab) {
        case RequestDetailTab::header:
            next = new HeadersKeyValueTableView(curlHeaders(entry.request, entry.host), this);
            break;
        case RequestDetailTab::body:
            next = InspectorBodyViews::current().requestBody(entry.request, entry.id, this);
            break;
        case RequestDetailTab::raw:
            next = new RequestRawPreviewView(entry.request, entry.host, this);
            break;
        case RequestDetailTab::curl: {
            auto* curl = new RequestCurlTabView(entry.id, entry.request, entry.host, entry.scheme,
                                                model_.coreReader(), scheduler_, this);
            curlView_ = curl;
            next = curl;
            break;
        }
        }
    }
    placeContent(next);
}
