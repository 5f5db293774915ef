#include "Mapping/Views/MocksMainPanelView.h"

#include "Mapping/MapLocalManager.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Mapping/Views/MockCardView.h"
#include "Widgets/CrossFade.h"
#include "Widgets/PillButton.h"
#include "Widgets/SheetBackdrop.h"

#include <QLabel>

#include <algorithm>

namespace {

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("Mocks");
    looks.header.countNoun = QStringLiteral("mock");
    looks.header.addToolTip = QStringLiteral("Create a new mock response");
    looks.header.trashToolTip = QStringLiteral("Remove selected mock");
    looks.empty.symbol = QStringLiteral("shippingbox");
    looks.empty.title = QStringLiteral("No mocks");
    looks.empty.message = QStringLiteral(
        "Right-click any traffic row and choose\n\"Map to Local\u2026\" to create a mock response.");
    looks.empty.tip =
        QStringLiteral("Mocks return saved responses for matching traffic\nwithout touching the real server.");
    looks.empty.addToolTip = looks.header.addToolTip;
    return looks;
}

} // namespace

MocksMainPanelView::MocksMainPanelView(MapLocalManager& store, Platform::FileDialogs& dialogs,
                                       QWidget* parent)
    : RailPanelFrame(looks(), parent), store_(store), dialogs_(dialogs) {
    setObjectName(QStringLiteral("mocksMainPanel"));
    header()->countsLabel()->setObjectName(QStringLiteral("mocksCounts"));
    header()->toggleAllButton()->setObjectName(QStringLiteral("toggleAllButton"));
    header()->trashButton()->setObjectName(QStringLiteral("removeSelectedButton"));
    emptyState()->setObjectName(QStringLiteral("mocksEmptyState"));
    connect(header(), &RailPanelHeader::setAllEnabledRequested, this,
            [this](bool enabled) { store_.setAllMappingsEnabled(enabled); });
    connect(header(), &RailPanelHeader::trashRequested, this, [this] {
        if (selectedId_) {
            const QString id = *selectedId_;
            store_.removeMapping(id);
            selectedId_.reset();
            refreshHeader();
        }
    });
    header()->addButton()->setObjectName(QStringLiteral("addMockButton"));
    emptyState()->addButton()->setObjectName(QStringLiteral("emptyAddMockButton"));
    connect(this, &RailPanelFrame::addRequested, this, &MocksMainPanelView::showAddRule);
    connect(&store_, &MapLocalManager::requestMappingsChanged, this, &MocksMainPanelView::rebuild);
    rebuild();
}

MapToLocalView* MocksMainPanelView::addSheet() const {
    return addSheet_;
}

void MocksMainPanelView::showAddRule() {
    if (addSheet_) {
        SheetBackdrop::present(addSheet_);
        return;
    }
    addSheet_ = MapToLocalView::forNewMock(MapToLocalView::Services{store_, nullptr, dialogs_}, this);
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(addSheet_);
}

QString MocksMainPanelView::countsText() const {
    return header()->countsLabel()->isHidden() ? QString() : header()->countsLabel()->text();
}

QList<MockCardView*> MocksMainPanelView::cards() const {
    QList<MockCardView*> out;
    for (QWidget* row : builtRows()) {
        out << static_cast<MockCardView*>(row);
    }
    return out;
}

QPushButton* MocksMainPanelView::toggleAllButton() const {
    return header()->toggleAllButton();
}

QPushButton* MocksMainPanelView::removeSelectedButton() const {
    return header()->trashButton();
}

MockCardView* MocksMainPanelView::makeCard(qsizetype index) {
    const RequestMapping& mapping = store_.requestMappings().at(index);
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
    return new MockCardView(mapping, selectedId_ == id, hoveredId_ == id, std::move(callbacks), rowParent());
}

void MocksMainPanelView::rebuild() {
    // Old cards may be inside one of their own callbacks: they go quietly, later.
    for (MockCardView* card : cards()) {
        card->clearCallbacks();
    }
    const auto& mappings = store_.requestMappings();
    const auto active = std::count_if(mappings.cbegin(), mappings.cend(),
                                      [](const RequestMapping& m) { return m.isEnabled; });
    setLazyRows(mappings.size(), active, [this](qsizetype index) -> QWidget* { return makeCard(index); });
    refreshHeader();
}

void MocksMainPanelView::refreshHeader() {
    header()->setTrashShown(!store_.requestMappings().isEmpty() && selectedId_.has_value());
}

void MocksMainPanelView::select(const QString& id) {
    if (selectedId_ == id) {
        selectedId_.reset();
    } else {
        selectedId_ = id;
    }
    for (MockCardView* card : cards()) {
        const bool selected = selectedId_ == card->mapping().id;
        if (card->isSelected() != selected) {
            CrossFade::run(card, cardSelectionMs, [card, selected] { card->setSelected(selected); });
        }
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
