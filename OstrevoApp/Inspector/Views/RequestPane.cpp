#include "Inspector/Views/RequestPane.h"

#include "Inspector/InspectorBodyViews.h"
#include "Inspector/TrafficDetailModel.h"
#include "Inspector/Views/BodyEditorStack.h"
#include "Inspector/Views/BreakpointCurlPreviewView.h"
#include "Inspector/Views/CutBodyNotice.h"
#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/EditableRequestHeadersTableView.h"
#include "Inspector/Views/RequestCurlTabView.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Inspector/Views/RequestURLText.h"
#include "Platform/UserDefaults.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/SymbolIcons.h"

#include <QEvent>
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
                         Platform::UserDefaults& settings, RequestBodyViewFactory bodyView,
                         std::function<void()> openInApiClient, QWidget* parent)
    : DetailPane(parent), model_(model), scheduler_(scheduler), settings_(settings),
      bodyView_(std::move(bodyView)), lastRequestTab_(storedTab) {
    setObjectName(QStringLiteral("RequestPane"));
    QVBoxLayout* column = this->column();

    auto* headerBar = new QWidget(this);
    controlBackground(headerBar);
    auto* headerRow = new QHBoxLayout(headerBar);
    headerRow->setContentsMargins(12, 10, 12, 10);
    headerRow->setSpacing(12);
    url_ = new RequestURLText(headerBar);
    url_->setObjectName(QStringLiteral("requestURL"));
    url_->setContentsMargins(4, 0, 0, 0);
    headerRow->addWidget(url_, 1, Qt::AlignTop);
    headerRow->addSpacing(8);
    apiClient_ = new QPushButton(apiClientTitle(), headerBar);
    apiClient_->setObjectName(QStringLiteral("openInApiClient"));
    apiClient_->setToolTip(QStringLiteral("Open this request in API Client to edit and send"));
    const QColor accent = palette().color(QPalette::Highlight);
    apiClient_->setIcon(symbolIcon(QStringLiteral("paperplane.fill"), accent, 10));
    connect(apiClient_, &QPushButton::clicked, this, [openInApiClient] {
        if (openInApiClient) {
            openInApiClient();
        }
    });
    headerRow->addWidget(apiClient_, 0, Qt::AlignTop);
    fullApiClientWidth_ = apiClient_->sizeHint().width();
    headerBar_ = headerBar;
    headerBar_->installEventFilter(this);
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
    formatMenu_->setAccessibleName(QStringLiteral("FORM"));
    formatMenu_->setPopupMode(QToolButton::InstantPopup);
    formatMenu_->setCursor(Qt::PointingHandCursor);
    // The chip lays out its own title and chevron, so the style's menu arrow never lands on the text.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor chipFill = palette().color(QPalette::Button);
    chipFill.setAlphaF(0.6f);
    QColor chipLine = secondary;
    chipLine.setAlphaF(0.35f);
    formatMenu_->setStyleSheet(
        QStringLiteral("QToolButton#bodyFormatMenu { background: %1; border: 1px solid %2; border-radius: 4px; }"
                       "QToolButton#bodyFormatMenu::menu-indicator { image: none; width: 0; }")
            .arg(chipFill.name(QColor::HexArgb), chipLine.name(QColor::HexArgb)));
    auto* chipRow = new QHBoxLayout(formatMenu_);
    chipRow->setContentsMargins(8, 4, 8, 4);
    chipRow->setSpacing(4);
    auto* chipTitle = new QLabel(QStringLiteral("FORM"), formatMenu_);
    chipTitle->setObjectName(QStringLiteral("bodyFormatTitle"));
    QFont chipFont = chipTitle->font();
    chipFont.setPointSize(12);
    chipTitle->setFont(chipFont);
    chipTitle->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(secondary.name()));
    auto* chevron = new QLabel(formatMenu_);
    chevron->setObjectName(QStringLiteral("bodyFormatChevron"));
    chevron->setPixmap(symbolPixmap(QStringLiteral("chevron.down"), secondary, 9, devicePixelRatioF()));
    chevron->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    for (QLabel* part : {chipTitle, chevron}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        chipRow->addWidget(part, 0, Qt::AlignVCenter);
    }
    formatMenu_->setFixedSize(chipRow->sizeHint());
    auto* menu = new QMenu(formatMenu_);
    menu->addAction(QStringLiteral("FORM"));
    menu->addAction(QStringLiteral("JSON"));
    formatMenu_->setMenu(menu);
    tabRow->addWidget(formatMenu_);
    tabBar_ = tabBar;
    tabBar_->installEventFilter(this);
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
    settings_.setValue(QStringLiteral("lastSelectedRequestDetailTab"), lastRequestTab_);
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
    url_->setURL(urlText(entry));
    apiClient_->setVisible(!model_.breakpointEditing());
    const RequestDetailTab tab = selectedTab();
    markSelectedTab(int(allRequestTabs().indexOf(tab)));
    formatMenu_->setVisible(tab == RequestDetailTab::body && formatMenuFits());
    showContentFor(contentKey());
}

bool RequestPane::formatMenuFits() const {
    // The tabs come first: the menu, which records nothing, gives way when the bar cannot hold both.
    const auto* row = static_cast<QHBoxLayout*>(tabBar_->layout());
    const QMargins margins = row->contentsMargins();
    int needed = margins.left() + margins.right() + 2 * row->spacing() + 8 + formatMenu_->width();
    const auto tabs = allRequestTabs();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        needed += tabButtonAt(int(i))->sizeHint().width() + (i > 0 ? 6 : 0);
    }
    return tabBar_->width() >= needed;
}

void RequestPane::fitApiClientButton() {
    // The URL has the row first: in a narrow pane the button keeps only its symbol (its tooltip says what it
    // does) rather than squeezing the URL into a column a few characters wide.
    const auto* row = static_cast<QHBoxLayout*>(headerBar_->layout());
    const QMargins margins = row->contentsMargins();
    const int urlRoom = headerBar_->width() - margins.left() - margins.right() - 2 * row->spacing() - 8 -
                        fullApiClientWidth_;
    apiClient_->setText(urlRoom >= minimumURLWidth ? apiClientTitle() : QString());
}

bool RequestPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabBar_ && event->type() == QEvent::Resize) {
        formatMenu_->setVisible(selectedTab() == RequestDetailTab::body && formatMenuFits());
    }
    if (watched == headerBar_ && event->type() == QEvent::Resize) {
        fitApiClientButton();
    }
    return DetailPane::eventFilter(watched, event);
}

QWidget* RequestPane::makeBodyEditor() {
    const TrafficDetailBreakpointEditing& editing = *model_.breakpointEditing();
    return new BodyEditorStack(editing.requestBodyText, editing.request.get().headers, scheduler_, this);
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
            next = CutBodyNotice::around(bodyView_(entry.request, entry.id, this), entry.request.body,
                                         entry.request.cutBodySize, entry.request.bodyNotKept, this);
            break;
        case RequestDetailTab::raw:
            next = new RequestRawPreviewView(entry.request, entry.host, this);
            break;
        case RequestDetailTab::curl: {
            auto* curl = new RequestCurlTabView(entry.id, entry.request, entry.host, entry.scheme,
                                                model_.entryReader(), scheduler_, this);
            curlView_ = curl;
            next = curl;
            break;
        }
        }
    }
    placeContent(next);
}
