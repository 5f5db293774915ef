#include "WebSocket/Views/WebSocketFrameView.h"

#include "Platform/NumberText.h"
#include "Platform/Scheduler.h"
#include "WebSocket/Views/FrameDetailView.h"
#include "WebSocket/Views/FrameListModel.h"
#include "WebSocket/Views/FrameRowView.h"
#include "WebSocket/WebSocketSessionManager.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kBlue(0, 122, 255);
const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);

QString rgba(const QColor& c, double alpha = 1.0) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QFont systemFont(int pointSize, bool mono, QFont::Weight weight = QFont::Normal) {
    QFont f = mono ? monospaceFont() : QApplication::font();
    f.setPointSize(pointSize);
    f.setWeight(weight);
    return f;
}

// Secondary words at the faintest grey that still reads as body text on the window, light or dark.
QString secondaryStyle() {
    return QStringLiteral("color: %1;").arg(rgba(QApplication::palette().color(QPalette::WindowText), 0.6));
}

QLabel* label(const QString& text, const QFont& font, const QString& style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(style);
    return l;
}

} // namespace

WebSocketFrameView::WebSocketFrameView(const TrafficEntry& entry, WebSocketSessionManager& manager,
                                       Platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), entryId_(entry.id), manager_(manager) {
    setObjectName(QStringLiteral("WebSocketFrameView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.5);"));
    layout->addWidget(line);

    // Body: waiting, or the list beside the detail.
    body_ = new QStackedWidget(this);
    buildWaiting();
    body_->addWidget(waiting_);
    buildFrameSplit(scheduler);
    body_->addWidget(split_);
    layout->addWidget(body_, 1);

    connect(&manager_, &WebSocketSessionManager::sessionChanged, this, &WebSocketFrameView::refresh);
    refreshFilterButtons();
    setAutoScroll(true);
    refresh();
}

QWidget* WebSocketFrameView::buildHeader() {
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    row->addWidget(buildStateBadge(header));
    row->addWidget(buildCounts(header));
    row->addStretch(1);
    row->addLayout(buildFilterButtons(header));
    row->addWidget(buildSearchBox(header));

    autoScrollButton_ = new QToolButton(header);
    autoScrollButton_->setObjectName(QStringLiteral("wsAutoScroll"));
    autoScrollButton_->setAutoRaise(true);
    connect(autoScrollButton_, &QToolButton::clicked, this, [this] { setAutoScroll(!autoScroll_); });
    row->addWidget(autoScrollButton_);
    return header;
}

QWidget* WebSocketFrameView::buildStateBadge(QWidget* header) {
    badge_ = new QWidget(header);
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(5);
    dot_ = new QWidget(badge_);
    dot_->setObjectName(QStringLiteral("wsStateDot"));
    dot_->setFixedSize(11, 11);
    state_ = label({}, systemFont(11, false, QFont::Medium), {}, badge_);
    state_->setObjectName(QStringLiteral("wsState"));
    badgeRow->addWidget(dot_);
    badgeRow->addWidget(state_);
    return badge_;
}

QWidget* WebSocketFrameView::buildCounts(QWidget* header) {
    counts_ = new QWidget(header);
    auto* countsRow = new QHBoxLayout(counts_);
    countsRow->setContentsMargins(0, 0, 0, 0);
    countsRow->setSpacing(10);
    auto addCount = [&](const QString& arrow, const QColor& colour, QLabel*& count, const char* name) {
        auto* pair = new QHBoxLayout();
        pair->setSpacing(3);
        pair->addWidget(label(arrow, systemFont(11, false, QFont::Bold),
                              QStringLiteral("color: %1;").arg(rgba(colour)), counts_));
        count = label({}, systemFont(11, true), secondaryStyle(), counts_);
        count->setObjectName(QLatin1String(name));
        pair->addWidget(count);
        countsRow->addLayout(pair);
    };
    addCount(QStringLiteral("↑"), kBlue, upCount_, "wsUpCount");
    addCount(QStringLiteral("↓"), kGreen, downCount_, "wsDownCount");
    lifetime_ = label({}, systemFont(11, true), secondaryStyle(), counts_);
    lifetime_->setObjectName(QStringLiteral("wsLifetime"));
    countsRow->addWidget(lifetime_);
    return counts_;
}

QHBoxLayout* WebSocketFrameView::buildFilterButtons(QWidget* header) {
    auto* filters = new QHBoxLayout();
    filters->setSpacing(2);
    const QString names[3] = {QStringLiteral("All"), QStringLiteral("↑ Client"), QStringLiteral("↓ Server")};
    const std::optional<WsDirection> values[3] = {std::nullopt, WsDirection::clientToServer,
                                                  WsDirection::serverToClient};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(names[i], header);
        button->setObjectName(QStringLiteral("wsFilter%1").arg(i));
        // Segments of the app's pill family: the shown direction is the checked one.
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
                [this, value = values[i]] { setFilterDirection(value); });
        filterButtons_[i] = button;
        filters->addWidget(button);
    }
    return filters;
}

QWidget* WebSocketFrameView::buildSearchBox(QWidget* header) {
    auto* searchBox = new QWidget(header);
    searchBox->setObjectName(QStringLiteral("wsSearchBox"));
    searchBox->setStyleSheet(QStringLiteral("#wsSearchBox { background: palette(base); border: 1px solid "
                                            "rgba(128,128,128,0.2); border-radius: 6px; }"));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 5, 8, 5);
    searchRow->setSpacing(5);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), QColor(128, 128, 128, 110), 11));
    search_ = new QLineEdit(searchBox);
    search_->setObjectName(QStringLiteral("wsSearch"));
    search_->setPlaceholderText(QStringLiteral("Search payload…"));
    search_->setFrame(false);
    search_->setFont(systemFont(12, false));
    search_->setFixedWidth(160);
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        refreshList();
    });
    searchRow->addWidget(glass);
    searchRow->addWidget(search_);
    return searchBox;
}

void WebSocketFrameView::buildWaiting() {
    waiting_ = new QWidget(body_);
    auto* waitingColumn = new QVBoxLayout(waiting_);
    waitingColumn->addStretch(1);
    auto* spinner = new QProgressBar(waiting_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(80, 6);
    waitingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    waitingColumn->addSpacing(12);
    auto* waitingText = label(QStringLiteral("Waiting for WebSocket frames…"), systemFont(13, false),
                              secondaryStyle(), waiting_);
    waitingText->setObjectName(QStringLiteral("wsWaiting"));
    waitingColumn->addWidget(waitingText, 0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
}

void WebSocketFrameView::buildFrameSplit(Platform::Scheduler& scheduler) {
    auto* splitter = new QSplitter(Qt::Horizontal, body_);
    split_ = splitter;
    list_ = new QListView(splitter);
    list_->setObjectName(QStringLiteral("wsFrameList"));
    list_->setMinimumWidth(320);
    list_->setUniformItemSizes(true);
    // Rows are as wide as the list, which the split narrows and widens: laid out again at each width.
    list_->setResizeMode(QListView::Adjust);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new FrameListModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new FrameRowView(list_));
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!restoring_ && current.isValid())
                    selectFrame(model_->frameAt(current.row()));
            });
    detailSide_ = new QStackedWidget(splitter);
    detailSide_->setMinimumWidth(300);
    buildPlaceholder();
    detailSide_->addWidget(placeholder_);
    detail_ = new FrameDetailView(scheduler, detailSide_);
    detailSide_->addWidget(detail_);
    splitter->addWidget(list_);
    splitter->addWidget(detailSide_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({400, 600});
    connect(splitter, &QSplitter::splitterMoved, this, [this] { splitMovedByUser_ = true; });
}

void WebSocketFrameView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fittedFrameCount_ = -1;
    fitSplit();
}

// The list takes the width its previews need to show whole, at least two fifths and at most two thirds of
// the width, and leaves the detail enough to read a payload.
void WebSocketFrameView::fitSplit() {
    if (splitMovedByUser_ || fittedFrameCount_ == model_->rowCount()) {
        return;
    }
    constexpr int listMinimum = 320;
    // The detail keeps room for its header (direction, opcode, date, Copy) in one line.
    const int detailMinimum = std::max(360, detail_->minimumSizeHint().width());
    const int total = split_->width() - split_->handleWidth();
    if (total < listMinimum + detailMinimum) {
        return;
    }
    fittedFrameCount_ = model_->rowCount();
    // Measured over the newest frames only: a long capture must not cost a pass over every frame.
    const QList<WsFrame>& frames = model_->frames();
    int wanted = 0;
    for (qsizetype i = std::max<qsizetype>(0, frames.size() - 500); i < frames.size(); ++i) {
        wanted = std::max(wanted, FrameRowView::widthShowingWholePreview(frames[i]));
    }
    wanted +=
        2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    const int most = std::max(listMinimum, std::min(total - detailMinimum, total * 2 / 3));
    const int least = std::min(most, std::max(listMinimum, total * 2 / 5));
    const int listWidth = std::clamp(wanted, least, most);
    split_->setSizes({listWidth, total - listWidth});
}

void WebSocketFrameView::buildPlaceholder() {
    placeholder_ = new QWidget(detailSide_);
    placeholder_->setAutoFillBackground(true);
    placeholder_->setBackgroundRole(QPalette::Base);
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->addStretch(1);
    auto* symbol = new QLabel(placeholder_);
    symbol->setPixmap(
        symbolPixmap(QStringLiteral("arrow.left.and.right.square"), QColor(128, 128, 128, 90), 36));
    placeholderColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    placeholderColumn->addSpacing(10);
    auto* select =
        label(QStringLiteral("Select a frame"), systemFont(13, false), secondaryStyle(), placeholder_);
    select->setObjectName(QStringLiteral("wsSelectFrame"));
    placeholderColumn->addWidget(select, 0, Qt::AlignHCenter);
    placeholderColumn->addStretch(1);
}

WebSocketFrameView::~WebSocketFrameView() {
    // Destroyed while on screen counts as leaving it.
    if (onScreen_)
        leaveScreen();
}

void WebSocketFrameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onScreen_ = true;
    manager_.startPolling(entryId_);
}

void WebSocketFrameView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    leaveScreen();
}

void WebSocketFrameView::leaveScreen() {
    onScreen_ = false;
    // A view handed over to another entry's view may leave after that one came: it must not stop the new
    // entry's polling.
    if (manager_.currentEntryId() == entryId_)
        manager_.stopPolling();
}

QList<WsFrame> WebSocketFrameView::filteredFrames(const QList<WsFrame>& frames) const {
    QList<WsFrame> out;
    out.reserve(frames.size());
    for (const auto& f : frames) {
        if (filterDirection_ && f.direction != *filterDirection_)
            continue;
        // Used as typed: a single space is a real search.
        if (!searchText_.isEmpty() && !f.payloadText.contains(searchText_, Qt::CaseInsensitive))
            continue;
        out.push_back(f);
    }
    return out;
}

void WebSocketFrameView::setFilterDirection(std::optional<WsDirection> direction) {
    filterDirection_ = direction;
    refreshFilterButtons();
    refreshList();
}

void WebSocketFrameView::setSearchText(const QString& text) {
    search_->setText(text);
}

void WebSocketFrameView::setAutoScroll(bool on) {
    autoScroll_ = on;
    const QColor colour = on ? kBlue : QColor(128, 128, 128);
    const QIcon icon = symbolIcon(
        on ? QStringLiteral("arrow.down.to.line") : QStringLiteral("arrow.down.to.line.compact"), colour, 12);
    autoScrollButton_->setIcon(icon);
    // Without a glyph for the symbol, an arrow character in the same colour keeps the switch visible.
    autoScrollButton_->setText(icon.isNull() ? (on ? QStringLiteral("⤓") : QStringLiteral("↓")) : QString());
    autoScrollButton_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; font-size: 12pt; }").arg(rgba(colour)));
    autoScrollButton_->setToolTip(on ? QStringLiteral("Auto-scroll ON") : QStringLiteral("Auto-scroll OFF"));
}

void WebSocketFrameView::selectFrame(const WsFrame& frame) {
    selectedFrame_ = frame;
    detail_->setFrame(frame);
    detailSide_->setCurrentWidget(detail_);
    // The detail's header may need more room than the placeholder did.
    fittedFrameCount_ = -1;
    fitSplit();
    restoreSelection();
}

void WebSocketFrameView::refreshFilterButtons() {
    const bool selected[3] = {!filterDirection_, filterDirection_ == WsDirection::clientToServer,
                              filterDirection_ == WsDirection::serverToClient};
    for (int i = 0; i < 3; ++i) {
        filterButtons_[i]->setChecked(selected[i]);
    }
}

void WebSocketFrameView::refresh() {
    const auto& session = manager_.session();
    badge_->setVisible(session.has_value());
    counts_->setVisible(session.has_value());
    if (!session) {
        body_->setCurrentWidget(waiting_);
        // The list shown next starts afresh: its first snapshot does not scroll.
        seenFrameCount_.reset();
        if (selectedFrame_) {
            detail_->setFrame(*selectedFrame_);
        }
        return;
    }
    const bool open = !session->closedAtMs;
    const QColor colour = open ? kGreen : kRed;
    // A 7 x 7 dot; while open a ring around it, 1.4 times its size.
    dot_->setStyleSheet(
        open ? QStringLiteral("background: %1; border: 2px solid %2; border-radius: 5px;")
                   .arg(rgba(colour), rgba(colour, 0.5))
             : QStringLiteral("background: %1; border: 2px solid transparent; border-radius: 5px;")
                   .arg(rgba(colour)));
    state_->setText(open ? QStringLiteral("Live") : QStringLiteral("Closed"));
    state_->setStyleSheet(open ? QString() : secondaryStyle());
    qint64 up = 0;
    for (const auto& f : session->frames)
        if (f.direction == WsDirection::clientToServer)
            ++up;
    upCount_->setText(Platform::countText(up));
    downCount_->setText(Platform::countText(session->frames.size() - up));
    lifetime_->setVisible(!open);
    if (!open) {
        const std::int64_t lifetime =
            *session->closedAtMs < session->connectedAtMs
                ? 0
                : static_cast<std::int64_t>(*session->closedAtMs - session->connectedAtMs);
        lifetime_->setText(Platform::durationText(lifetime));
    }
    body_->setCurrentWidget(split_);
    refreshList();

    const bool changed = seenFrameCount_ && *seenFrameCount_ != session->frameCount;
    seenFrameCount_ = session->frameCount;
    if (changed && autoScroll_ && model_->rowCount() > 0) {
        const QModelIndex last = model_->index(model_->rowCount() - 1);
        list_->scrollTo(last, QAbstractItemView::PositionAtBottom);
        autoScrolledTo_.push_back(model_->frameAt(last.row()).index);
    }
}

void WebSocketFrameView::refreshList() {
    const auto& session = manager_.session();
    model_->setFrames(session ? filteredFrames(session->frames) : QList<WsFrame>());
    fitSplit();
    restoreSelection();
}

void WebSocketFrameView::restoreSelection() {
    // The detail keeps the stored frame; the list highlights it only while a row holds an equal frame.
    restoring_ = true;
    int row = -1;
    if (selectedFrame_) {
        row = model_->rowOfIndex(selectedFrame_->index);
        if (row >= 0 && !(model_->frameAt(row) == *selectedFrame_))
            row = -1;
    }
    auto* selection = list_->selectionModel();
    if (row >= 0) {
        const QModelIndex index = model_->index(row);
        if (selection->currentIndex() != index || !selection->isSelected(index))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else if (selection->hasSelection()) {
        selection->clear();
    }
    restoring_ = false;
    detailSide_->setCurrentWidget(selectedFrame_ ? static_cast<QWidget*>(detail_) : placeholder_);
}
