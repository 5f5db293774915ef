#include "Breakpoints/Views/BreakpointView.h"

#include "Breakpoints/BreakpointEditorController.h"
#include "Breakpoints/PausedResponseMapLocalSheet.h"
#include "Breakpoints/Views/BreakpointQueueRowView.h"
#include "Traffic/EntryReader.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Widgets/PillButton.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool editsText(const QWidget* widget) {
    if (!widget) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
        return true;
    }
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) {
        return !rich->isReadOnly();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    return false;
}

} // namespace

BreakpointView::BreakpointView(const BreakpointState& breakpoint, BreakpointBridge& bridge,
                               ProxyManager* proxy, WebSocketSessionManager* webSockets,
                               Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
                               std::function<void()> onDismiss, const BreakpointViewFactories& factories,
                               QWidget* parent)
    : QWidget(parent), openMapLocalSheet_(factories.mapLocalSheet) {
    setObjectName(QStringLiteral("BreakpointView"));
    setMinimumSize(640, 480);
    if (proxy) {
        reader_ = std::make_unique<EntryReader>(scheduler);
    }
    controller_ =
        new BreakpointEditorController(bridge, breakpoint, proxy, scheduler, std::move(onDismiss), this);
    controller_->setEndTextEditing([this] { endTextEditing(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* split = split_ = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(buildQueuePane(split));
    split->addWidget(buildDetail(split, webSockets, scheduler, settings, factories.bodyViews));
    split->setSizes({168, 552});
    column->addWidget(split, 1);

    wireActions();
    followController();
    refreshQueue();
    refreshHeader();
    refreshDetail();
}

QWidget* BreakpointView::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("breakpointHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto* headerRow = new QHBoxLayout(header);
    auto* icon = new QLabel(header);
    icon->setPixmap(
        symbolPixmap(QStringLiteral("stop.circle"), QColor(255, 149, 0), 22, devicePixelRatioF()));
    headerRow->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Breakpoints"), header);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    titles->addWidget(title);
    count_ = new QLabel(header);
    count_->setObjectName(QStringLiteral("activeCount"));
    count_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = count_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    count_->setFont(caption);
    titles->addWidget(count_);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    headerRow->addLayout(buildHeaderButtons(header));
    return header;
}

QHBoxLayout* BreakpointView::buildHeaderButtons(QWidget* header) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    abort_ = new PillButton(QStringLiteral("Abort"), PillButtonStyle::Role::destructive, header);
    abort_->setObjectName(QStringLiteral("abortButton"));
    abort_->setAutoDefault(false);
    saveMapLocal_ =
        new PillButton(QStringLiteral("Save as Map Local\u2026"), PillButtonStyle::Role::plain, header);
    saveMapLocal_->setObjectName(QStringLiteral("saveAsMapLocalButton"));
    saveMapLocal_->setAutoDefault(false);
    execute_ = new PillButton(QStringLiteral("Execute"), PillButtonStyle::Role::accent, header);
    execute_->setObjectName(QStringLiteral("executeButton"));
    execute_->setAutoDefault(false);
    buttons->addWidget(abort_);
    buttons->addWidget(saveMapLocal_);
    buttons->addWidget(execute_);
    return buttons;
}

QWidget* BreakpointView::buildQueuePane(QSplitter* split) {
    auto* queuePane = queuePane_ = new QWidget(split);
    queuePane->setObjectName(QStringLiteral("queuePane"));
    queuePane->setAutoFillBackground(true);
    queuePane->setBackgroundRole(QPalette::Base);
    queuePane->setMinimumHeight(120);
    queuePane->setMaximumHeight(300);
    auto* queueColumn = new QVBoxLayout(queuePane);
    queueColumn->setContentsMargins(0, 0, 0, 0);
    queueColumn->setSpacing(0);
    auto* queueTitle = new QLabel(QStringLiteral("Paused requests"), queuePane);
    queueTitle->setContentsMargins(12, 8, 12, 8);
    QFont subheadline = queueTitle->font();
    subheadline.setWeight(QFont::DemiBold);
    queueTitle->setFont(subheadline);
    queueTitle->setForegroundRole(QPalette::PlaceholderText);
    queueColumn->addWidget(queueTitle);
    auto* queueDivider = new QFrame(queuePane);
    queueDivider->setFrameShape(QFrame::HLine);
    queueDivider->setFrameShadow(QFrame::Plain);
    queueDivider->setForegroundRole(QPalette::Mid);
    queueColumn->addWidget(queueDivider);
    queue_ = new QListWidget(queuePane);
    queue_->setObjectName(QStringLiteral("pausedQueue"));
    queue_->setSelectionMode(QAbstractItemView::SingleSelection);
    queue_->setFrameShape(QFrame::NoFrame);
    // The row draws its own selection tint.
    queue_->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: transparent; }"));
    queueColumn->addWidget(queue_, 1);
    return queuePane;
}

QWidget* BreakpointView::buildDetail(QSplitter* split, WebSocketSessionManager* webSockets,
                                     Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
                                     const InspectorBodyViews& bodyViews) {
    detail_ = new QStackedWidget(split);
    detail_->setMinimumHeight(520);
    noSelection_ = new QLabel(QStringLiteral("No breakpoint selected"), detail_);
    noSelection_->setObjectName(QStringLiteral("noBreakpointSelected"));
    noSelection_->setAlignment(Qt::AlignCenter);
    noSelection_->setForegroundRole(QPalette::PlaceholderText);
    detail_->addWidget(noSelection_);
    TrafficDetailViewInline::Inputs inputs;
    inputs.reader = reader_.get();
    inputs.webSockets = webSockets;
    inputs.bodyViews = bodyViews;
    BreakpointEditorController* controller = controller_;
    inputs.currentEntryId = [controller]() -> std::optional<QString> {
        return controller->selectedBreakpointId();
    };
    inspector_ = new TrafficDetailViewInline(std::move(inputs), scheduler, settings, detail_);
    detail_->addWidget(inspector_);
    return detail_;
}

void BreakpointView::wireActions() {
    connect(abort_, &QPushButton::clicked, controller_, &BreakpointEditorController::abort);
    connect(saveMapLocal_, &QPushButton::clicked, controller_, &BreakpointEditorController::saveAsMapLocal);
    connect(execute_, &QPushButton::clicked, this, &BreakpointView::execute);
    connect(queue_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && !refreshingQueue_) {
            controller_->select(item->data(Qt::UserRole).toString());
        }
    });

    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::CTRL | Qt::Key_E)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &BreakpointView::execute);
        executeShortcuts_.append(shortcut);
    }
    abortShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this);
    abortShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(abortShortcut_, &QShortcut::activated, controller_, &BreakpointEditorController::abort);
    // A disabled shortcut leaves the key to the focused widget, where Return starts a line and Ctrl+A
    // selects all.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &BreakpointView::refreshShortcuts);
}

void BreakpointView::followController() {
    connect(controller_, &BreakpointEditorController::activeBreakpointsChanged, this, [this] {
        refreshQueue();
        refreshHeader();
        refreshDetail();
    });
    connect(controller_, &BreakpointEditorController::selectionChanged, this, [this] {
        refreshQueue();
        refreshHeader();
        refreshDetail();
    });
    connect(controller_, &BreakpointEditorController::mapLocalSheetEntryChanged, this,
            &BreakpointView::refreshMapLocalSheet);
    connect(controller_, &BreakpointEditorController::coreEntryArrived, this, [this](const QString& itemId) {
        refreshQueue();
        refreshHeader();
        const std::optional<BreakpointState> selected = controller_->selectedBreakpoint();
        if (selected && selected->id == itemId && inspectorItemId_ == itemId) {
            inspector_->setEntry(controller_->editorEntry(*selected));
        }
    });
}

BreakpointView::~BreakpointView() {
    // Closing the window moves the focus while this object is half gone.
    disconnect(focusConnection_);
    delete inspector_;
}

void BreakpointView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        controller_->appear();
        refreshQueue();
        refreshHeader();
        refreshDetail();
    }
}

void BreakpointView::takeKeyboardFocus() {
    queue_->setFocus(Qt::OtherFocusReason);
    refreshShortcuts();
}

bool BreakpointView::showsNoSelection() const {
    return detail_->currentWidget() == noSelection_;
}

void BreakpointView::execute() {
    const std::optional<BreakpointState> selected = controller_->selectedBreakpoint();
    if (!selected) {
        return;
    }
    if (selected->stage == BreakpointState::BreakpointStage::request) {
        controller_->executeRequest();
    } else {
        controller_->executeResponse();
    }
}

void BreakpointView::endTextEditing() {
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
}

void BreakpointView::refreshQueue() {
    refreshingQueue_ = true;
    const QList<BreakpointState>& active = controller_->activeBreakpoints();
    bool sameItems = queue_->count() == active.size();
    for (int i = 0; sameItems && i < active.size(); ++i) {
        sameItems = queue_->item(i)->data(Qt::UserRole).toString() == active.at(i).id;
    }
    // Items stay while the queue holds the same pauses: a click's own item must outlive its signal.
    if (!sameItems) {
        queue_->clear();
        for (const BreakpointState& state : active) {
            auto* item = new QListWidgetItem(queue_);
            item->setData(Qt::UserRole, state.id);
        }
    }
    const QString selectedId = controller_->selectedBreakpointId();
    for (int i = 0; i < active.size(); ++i) {
        const BreakpointState& state = active.at(i);
        QListWidgetItem* item = queue_->item(i);
        // Each row shows the entry as last read from the core (or the app's list until then).
        auto* row = new BreakpointQueueRowView(state, controller_->entryFor(state), state.id == selectedId);
        item->setSizeHint(row->sizeHint());
        queue_->setItemWidget(item, row);
        if (state.id == selectedId && queue_->currentItem() != item) {
            queue_->setCurrentItem(item);
        }
    }
    refreshingQueue_ = false;
    fitQueuePane();
}

void BreakpointView::fitQueuePane() {
    // The pane is as tall as its title and rows, up to 300: a short queue leaves no empty band above the
    // inspector, a long one scrolls. Only a changed number of rows resizes it, so a user's drag stays.
    if (queue_->count() == fittedRows_) {
        return;
    }
    fittedRows_ = queue_->count();
    int rows = 2 * queue_->frameWidth();
    for (int i = 0; i < queue_->count(); ++i) {
        rows += queue_->item(i)->sizeHint().height();
    }
    int chrome = 0;
    for (QWidget* child : queuePane_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != queue_) {
            chrome += child->sizeHint().height();
        }
    }
    const int fitted = std::min(chrome + rows, 300);
    queuePane_->setMinimumHeight(std::min(fitted, 120));
    queuePane_->setMaximumHeight(fitted);
    const int total = split_->height() > 0 ? split_->height() : 720;
    split_->setSizes({fitted, std::max(total - fitted, 1)});
}

void BreakpointView::refreshHeader() {
    count_->setText(controller_->activeCountText());
    const std::optional<BreakpointState> selected = controller_->selectedBreakpoint();
    const bool isRequest = selected && selected->stage == BreakpointState::BreakpointStage::request;
    const bool isResponse = selected && selected->stage == BreakpointState::BreakpointStage::response;
    abort_->setVisible(isRequest);
    abort_->setEnabled(bool(selected));
    saveMapLocal_->setVisible(isResponse);
    saveMapLocal_->setEnabled(isResponse && controller_->mapLocalEntry().has_value());
    execute_->setVisible(bool(selected));
    execute_->setEnabled(bool(selected));
    refreshShortcuts();
}

void BreakpointView::refreshShortcuts() {
    const bool typing = editsText(QApplication::focusWidget());
    for (QShortcut* shortcut : executeShortcuts_) {
        shortcut->setEnabled(!typing && execute_->isEnabled() && !execute_->isHidden());
    }
    abortShortcut_->setEnabled(!typing && abort_->isEnabled() && !abort_->isHidden());
}

void BreakpointView::refreshDetail() {
    const std::optional<BreakpointState> selected = controller_->selectedBreakpoint();
    if (!selected) {
        detail_->setCurrentWidget(noSelection_);
        inspectorItemId_.clear();
        return;
    }
    detail_->setCurrentWidget(inspector_);
    if (inspectorItemId_ == selected->id) {
        return;
    }
    inspectorItemId_ = selected->id;
    inspector_->setBreakpointEditing(controller_->editing());
    inspector_->setEntry(controller_->editorEntry(*selected));
}

void BreakpointView::refreshMapLocalSheet() {
    const std::optional<TrafficEntry>& entry = controller_->mapLocalSheetEntry();
    if (!entry) {
        if (mapLocalSheet_) {
            mapLocalSheet_->close();
        }
        return;
    }
    const PausedResponseMapLocalSheet& open = openMapLocalSheet_;
    if (mapLocalSheet_ || !open) {
        if (!open) {
            controller_->closeMapLocalSheet();
        }
        return;
    }
    BreakpointEditorController* controller = controller_;
    mapLocalSheet_ = open(
        *entry, [controller](const HttpResponse& mock) { controller->pausedResponseSaved(mock); }, window());
    if (!mapLocalSheet_) {
        controller_->closeMapLocalSheet();
        return;
    }
    mapLocalSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(mapLocalSheet_, &QDialog::finished, controller_, &BreakpointEditorController::closeMapLocalSheet);
    SheetBackdrop::present(mapLocalSheet_);
}
