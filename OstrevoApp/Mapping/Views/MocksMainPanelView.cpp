#include "Mapping/Views/MocksMainPanelView.h"

#include "Mapping/MapLocalManager.h"
#include "Mapping/Views/MockCardView.h"
#include "Mapping/Views/MockPillButtonStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor textTone(const QWidget* widget, double alpha) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

QLabel* centredText(const QString& text, int pointDelta, bool bold, double alpha, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() + pointDelta);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(textTone(parent, alpha).name(QColor::HexArgb)));
    return label;
}

} // namespace

MocksMainPanelView::MocksMainPanelView(MapLocalManager& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("mocksMainPanel"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 12);
    headerRow->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Mocks"), header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    counts_ = new QLabel(header);
    counts_->setObjectName(QStringLiteral("mocksCounts"));
    counts_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(textTone(this, 0.55).name(QColor::HexArgb)));
    titles->addWidget(counts_);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    toggleAll_ = new QPushButton(header);
    toggleAll_->setObjectName(QStringLiteral("toggleAllButton"));
    MockPillButtonStyle{false, false}.apply(toggleAll_);
    connect(toggleAll_, &QPushButton::clicked, this, [this] {
        const auto& mappings = store_.requestMappings();
        const bool anyDisabled = std::any_of(mappings.cbegin(), mappings.cend(),
                                             [](const RequestMapping& m) { return !m.isEnabled; });
        store_.setAllMappingsEnabled(anyDisabled);
    });
    headerRow->addWidget(toggleAll_);
    removeSelected_ = new QPushButton(header);
    removeSelected_->setObjectName(QStringLiteral("removeSelectedButton"));
    removeSelected_->setIcon(symbolIcon(QStringLiteral("trash"), QColor(255, 59, 48), 14));
    removeSelected_->setToolTip(QStringLiteral("Remove selected mock"));
    MockPillButtonStyle{false, true}.apply(removeSelected_);
    connect(removeSelected_, &QPushButton::clicked, this, [this] {
        if (selectedId_) {
            const QString id = *selectedId_;
            store_.removeMapping(id);
            selectedId_.reset();
            refreshHeader();
        }
    });
    headerRow->addWidget(removeSelected_);
    root->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    root->addWidget(divider);

    body_ = new QStackedWidget(this);
    emptyState_ = new QWidget(body_);
    emptyState_->setObjectName(QStringLiteral("mocksEmptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(32, 32, 32, 32);
    empty->setSpacing(16);
    empty->addStretch(1);
    auto* tile = new QLabel(emptyState_);
    tile->setFixedSize(64, 64);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                            .arg(textTone(this, 0.08).name(QColor::HexArgb)));
    tile->setPixmap(
        symbolPixmap(QStringLiteral("shippingbox"), textTone(this, 0.35), 26, devicePixelRatioF()));
    empty->addWidget(tile, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(centredText(QStringLiteral("No mocks yet"), 1, true, 0.55, emptyState_));
    texts->addWidget(centredText(
        QStringLiteral("Right-click any traffic row and choose\n\"Map to Local\" to create a mock response."),
        0, false, 0.35, emptyState_));
    empty->addLayout(texts);
    auto* note = centredText(
        QStringLiteral(
            "Mocks return saved responses for matching traffic\nwithout touching the real server."),
        -1, false, 0.25, emptyState_);
    note->setContentsMargins(0, 2, 0, 0);
    empty->addWidget(note);
    empty->addStretch(1);
    body_->addWidget(emptyState_);

    scroll_ = new QScrollArea(body_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(6);
    scroll_->setWidget(list_);
    body_->addWidget(scroll_);
    root->addWidget(body_, 1);

    connect(&store_, &MapLocalManager::requestMappingsChanged, this, &MocksMainPanelView::rebuild);
    rebuild();
}

QString MocksMainPanelView::countsText() const {
    return counts_->isHidden() ? QString() : counts_->text();
}

bool MocksMainPanelView::showsEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

void MocksMainPanelView::rebuild() {
    // Old cards may be inside one of their own callbacks: they go quietly, later.
    for (MockCardView* card : std::as_const(cards_)) {
        card->clearCallbacks();
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item;
    }
    for (const RequestMapping& mapping : store_.requestMappings()) {
        const QString id = mapping.id;
        MockCardView::Callbacks callbacks;
        callbacks.onToggle = [this, id](bool enabled) { store_.setMappingEnabled(id, enabled); };
        callbacks.onRemove = [this, id] { remove(id); };
        callbacks.onTap = [this, id] { select(id); };
        callbacks.onHover = [this, id](bool inside) {
            hoveredId_ = inside ? std::optional<QString>(id) : std::nullopt;
            for (MockCardView* card : cards()) {
                card->setHovered(hoveredId_ == card->mapping().id);
            }
        };
        auto* card =
            new MockCardView(mapping, selectedId_ == id, hoveredId_ == id, std::move(callbacks), list_);
        listLayout_->addWidget(card);
        cards_.append(card);
    }
    listLayout_->addStretch(1);
    body_->setCurrentWidget(store_.requestMappings().isEmpty() ? emptyState_
                                                               : static_cast<QWidget*>(scroll_));
    refreshHeader();
}

void MocksMainPanelView::refreshHeader() {
    const auto& mappings = store_.requestMappings();
    const bool empty = mappings.isEmpty();
    const auto total = mappings.size();
    const auto active = std::count_if(mappings.cbegin(), mappings.cend(),
                                      [](const RequestMapping& m) { return m.isEnabled; });
    counts_->setText(QStringLiteral("%1 mock%2, %3 active")
                         .arg(total)
                         .arg(total == 1 ? QString() : QStringLiteral("s"))
                         .arg(active));
    counts_->setVisible(!empty);
    const bool anyDisabled = active < total;
    toggleAll_->setText(anyDisabled ? QStringLiteral("Enable All") : QStringLiteral("Disable All"));
    toggleAll_->setVisible(!empty);
    removeSelected_->setVisible(!empty && selectedId_.has_value());
}

void MocksMainPanelView::select(const QString& id) {
    if (selectedId_ == id) {
        selectedId_.reset();
    } else {
        selectedId_ = id;
    }
    for (MockCardView* card : cards()) {
        card->setSelected(selectedId_ == card->mapping().id);
    }
    refreshHeader();
}

void MocksMainPanelView::remove(const QString& id) {
    if (selectedId_ == id) {
        selectedId_.reset();
    }
    store_.removeMapping(id);
    refreshHeader();
}
