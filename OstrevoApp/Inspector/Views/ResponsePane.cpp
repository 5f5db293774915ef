#include "Inspector/Views/ResponsePane.h"

#include "Inspector/InspectorBodyViews.h"
#include "Inspector/RawPreviewText.h"
#include "Inspector/TrafficDetailModel.h"
#include "Inspector/Views/BodyEditorStack.h"
#include "Inspector/Views/CutBodyNotice.h"
#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/EditableResponseHeadersTableView.h"
#include "Inspector/Views/ResponseHeadersKeyValueView.h"
#include "Inspector/Views/ResponseRawPreviewView.h"
#include "Platform/UserDefaults.h"
#include "Traffic/HostInterception.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ResponsePane::ResponsePane(TrafficDetailModel& model, const QString& storedTab,
                           HostInterception* interception, Platform::Scheduler& scheduler,
                           Platform::UserDefaults& settings, ResponseBodyViewFactory bodyView,
                           QWidget* parent)
    : DetailPane(parent), model_(model), interception_(interception), scheduler_(scheduler),
      settings_(settings), bodyView_(std::move(bodyView)), lastResponseTab_(storedTab) {
    setObjectName(QStringLiteral("ResponsePane"));
    QVBoxLayout* column = this->column();

    auto* tabBar = new QWidget(this);
    tabBar->setObjectName(QStringLiteral("responseTabBar"));
    tabBar->setAutoFillBackground(true);
    tabBar->setBackgroundRole(QPalette::Button);
    auto* tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(12, 10, 12, 10);
    tabRow->setSpacing(10);
    QStringList titles;
    for (ResponseDetailTab tab : allResponseTabs()) {
        titles << rawValue(tab);
    }
    addTabButtons(tabRow, titles, int(allResponseTabs().indexOf(selectedTab())),
                  [this](int index) { selectTab(allResponseTabs().at(index)); });
    auto* tag = new QLabel(QStringLiteral("Response"), tabBar);
    tag->setObjectName(QStringLiteral("responseTag"));
    QFont tagFont = tag->font();
    tagFont.setPointSize(11);
    tagFont.setWeight(QFont::DemiBold);
    tag->setFont(tagFont);
    QColor tint = palette().color(QPalette::WindowText);
    tag->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,0.06); border-radius: 6px;"
                       " padding: 4px 8px; }")
            .arg(palette().color(QPalette::PlaceholderText).name())
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue()));
    tabRow->addWidget(tag);
    column->addWidget(tabBar);
    column->addWidget(horizontalRule(this));

    addContentArea();

    connect(&model_, &TrafficDetailModel::changed, this, &ResponsePane::refresh);
    if (interception_) {
        // Whether an HTTPS exchange's Body and Raw tabs hold the prompt turns on the host's interception.
        connect(interception_, &HostInterception::interceptionChanged, this, &ResponsePane::refresh);
    }
    refresh();
}

DetailViewModeButton* ResponsePane::tabButton(ResponseDetailTab tab) const {
    return tabButtonAt(int(allResponseTabs().indexOf(tab)));
}

void ResponsePane::selectTab(ResponseDetailTab tab) {
    lastResponseTab_ = rawValue(tab);
    settings_.setValue(QStringLiteral("lastSelectedResponseDetailTab"), lastResponseTab_);
    refresh();
}

bool ResponsePane::showsEditContent() const {
    if (!model_.isEditingResponse()) {
        return false;
    }
    const auto& editing = model_.breakpointEditing();
    return editing->response && editing->response.get().has_value();
}

bool ResponsePane::isDecodingBody() const {
    return !model_.decodedResponseBody() && model_.effectiveEntry().response.has_value();
}

QString ResponsePane::contentKey() const {
    const ResponseDetailTab tab = selectedTab();
    const TrafficEntry entry = model_.effectiveEntry();
    QString key = rawValue(tab) + QLatin1Char('|') + entry.id;
    if (showsEditContent()) {
        return key + QStringLiteral("|edit");
    }
    const std::optional<HttpResponse> response = model_.shownResponse();
    if (!response) {
        return key + QStringLiteral("|pending");
    }
    key += QLatin1Char('|') + QString::number(qHash(*response)) + QLatin1Char('|') +
           QString::number(entry.durationMs.value_or(0)) + QLatin1Char('|') +
           QString::number(entry.durationMs.has_value());
    if (tab != ResponseDetailTab::header && showsSslPrompt(entry, *response)) {
        // The prompt shows no body, so the decoded body arriving leaves it, and the button under the
        // pointer, in place.
        return key + QStringLiteral("|sslPrompt");
    }
    if (tab != ResponseDetailTab::header) {
        const std::optional<ShownBody> body = model_.shownResponseBody();
        key += body ? QStringLiteral("|body%1").arg(qHash(body->content)) : QStringLiteral("|nobody");
        key += QString::number(isDecodingBody());
    }
    return key;
}

bool ResponsePane::showsSslPrompt(const TrafficEntry& entry, const HttpResponse& response) const {
    const bool intercepted = interception_ && interception_->isIntercepted(entry.host.trimmed());
    return isConnectTunnelRow(entry.request.method, response.statusCode, entry.host) ||
           needsSslPrompt(entry.scheme, entry.request.method, entry.host, intercepted);
}

void ResponsePane::refresh() {
    const ResponseDetailTab tab = selectedTab();
    markSelectedTab(int(allResponseTabs().indexOf(tab)));
    showContentFor(contentKey());
}

QWidget* ResponsePane::pendingPlaceholder() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("responsePending"));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(8);
    column->addStretch(1);
    QColor secondary = palette().color(QPalette::PlaceholderText);
    secondary.setAlphaF(0.5);
    auto* glass = new QLabel(box);
    QPixmap pixmap = symbolPixmap(QStringLiteral("hourglass"), secondary, 28);
    if (pixmap.isNull()) {
        // Two triangles meeting at their tips, where the symbol set has no hourglass.
        pixmap = QPixmap(56, 56);
        pixmap.setDevicePixelRatio(2.0);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(secondary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(21, 3), QPointF(14, 14)}));
        painter.drawPolygon(QPolygonF({QPointF(14, 14), QPointF(21, 25), QPointF(7, 25)}));
    }
    glass->setPixmap(pixmap);
    glass->setAlignment(Qt::AlignHCenter);
    column->addWidget(glass);
    auto* label = new QLabel(QStringLiteral("Response pending\u2026"), box);
    label->setObjectName(QStringLiteral("pendingLabel"));
    QFont font = label->font();
    font.setPointSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

QWidget* ResponsePane::rawEditor() {
    const TrafficDetailBreakpointEditing& editing = *model_.breakpointEditing();
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("responseRawEditor"));
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto* hint = new QLabel(QStringLiteral("Status line, headers, blank line, then body."), box);
    hint->setObjectName(QStringLiteral("rawEditorHint"));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setContentsMargins(8, 0, 8, 0);
    QFont caption = hint->font();
    caption.setPointSize(10);
    hint->setFont(caption);
    column->addWidget(hint);
    auto* editor = new PlainTextEditor(box);
    editor->setObjectName(QStringLiteral("rawResponseEditor"));
    const Binding<QString> raw = editing.responseRawText;
    editor->setText(raw.get());
    connect(editor, &PlainTextEditor::textEdited, editor, [raw](const QString& text) { raw.set(text); });
    connect(raw.notifier.get(), &BindingNotifier::changed, editor,
            [editor, raw] { editor->setText(raw.get()); });
    column->addWidget(editor, 1);
    return box;
}

void ResponsePane::rebuildContent() {
    retireContent();
    const ResponseDetailTab tab = selectedTab();
    const TrafficEntry entry = model_.effectiveEntry();
    QWidget* next = nullptr;
    if (showsEditContent()) {
        const TrafficDetailBreakpointEditing& editing = *model_.breakpointEditing();
        switch (tab) {
        case ResponseDetailTab::header:
            next = new EditableResponseHeadersTableView(
                *pausedResponseBinding(editing), editing.responseStatusCodeText, entry.durationMs, this);
            break;
        case ResponseDetailTab::body: {
            const std::optional<HttpResponse> response = editing.response.get();
            next = new BodyEditorStack(editing.responseBodyText, response ? response->headers : HeaderMap(),
                                       scheduler_, this);
            break;
        }
        case ResponseDetailTab::raw:
            next = rawEditor();
            break;
        }
    } else if (const std::optional<HttpResponse> response = model_.shownResponse()) {
        switch (tab) {
        case ResponseDetailTab::header:
            next = new ResponseHeadersKeyValueView(*response, entry.durationMs, this);
            break;
        case ResponseDetailTab::body: {
            ResponseBodyTabInputs inputs;
            inputs.response = *response;
            inputs.decoded = model_.shownResponseBody();
            inputs.isDecodingBody = isDecodingBody();
            inputs.entryId = entry.id;
            inputs.requestMethod = entry.request.method;
            inputs.tunnelHost = entry.host;
            inputs.scheme = entry.scheme;
            next = CutBodyNotice::around(bodyView_(inputs, this), response->body, response->cutBodySize,
                                         response->bodyNotKept, this);
            if (entry.receiving) {
                next = CutBodyNotice::arriving(next, response->body, this);
            }
            break;
        }
        case ResponseDetailTab::raw:
            next = new ResponseRawPreviewView(*response, model_.shownResponseBody(), entry.request.method,
                                              entry.host, entry.scheme, interception_, this);
            break;
        }
    } else {
        next = pendingPlaceholder();
    }
    placeContent(next);
}
