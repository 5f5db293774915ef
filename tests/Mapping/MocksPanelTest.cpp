#include "Mapping/Views/MocksMainPanelView.h"

#include "ApiClient/Views/ApiClientStatusColor.h"
#include "FakeCore.h"
#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "FullDisk.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Mapping/Views/MockCardView.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"
#include "Widgets/PillButton.h"
#include "Widgets/PlainTextEditor.h"

#include "CrossFadeTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

RequestMapping mock(const QString& id, bool enabled = true, qint64 status = 200) {
    RequestMapping m;
    m.id = id;
    m.name = id == "b" ? QString() : "Mock " + id;
    m.method = "post";
    m.url = "https://api.example.test/" + id;
    m.path = "/" + id;
    m.host = "api.example.test";
    m.isEnabled = enabled;
    m.statusCode = status;
    m.contentType = "application/json";
    if (id == "c") {
        m.bodyPattern = "\"operationName\":\"C\"";
    }
    return m;
}

QStringList cardIds(const MocksMainPanelView& panel) {
    QStringList out;
    for (const MockCardView* card : panel.cards()) {
        out.append(card->mapping().id);
    }
    return out;
}

void triggerMenuItem(MockCardView* card, const QString& text) {
    std::unique_ptr<QMenu> menu(card->createContextMenu(nullptr));
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
}

// The ids of the rules the engine holds, as its Map Local calls since the last reset leave them.
QStringList engineMappingIds() {
    QStringList ids;
    for (const auto& call : FakeCore::instance().calls()) {
        if (call.function == "ostrevo_clear_mappings") {
            ids.clear();
        } else if (call.function == "ostrevo_add_mapping") {
            ids.append(QString::fromStdString(
                nlohmann::json::parse(call.args.at(0).value()).at("id").get<std::string>()));
        } else if (call.function == "ostrevo_remove_mapping") {
            ids.removeAll(QString::fromStdString(call.args.at(0).value()));
        }
    }
    return ids;
}

class MocksPanelTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }
    MapLocalManager store_{testSettings()};
    FakeFileDialogs dialogs_;
};

} // namespace

TEST_F(MocksPanelTest, EmptyListShowsOnlyTheInvitation) {
    MocksMainPanelView panel(store_, dialogs_);
    panel.show();
    EXPECT_TRUE(panel.showsEmptyState());
    EXPECT_EQ(panel.countsText(), "");
    EXPECT_FALSE(panel.toggleAllButton()->isVisible());
    EXPECT_FALSE(panel.removeSelectedButton()->isVisible());
    QStringList texts;
    for (QLabel* label : panel.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    EXPECT_TRUE(texts.contains("No mocks"));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(
        "Right-click any traffic row and choose\n\"Map to Local\u2026\" to create a mock response.")));
    EXPECT_TRUE(texts.contains(
        "Mocks return saved responses for matching traffic\nwithout touching the real server."));
}

TEST_F(MocksPanelTest, CountsAndEnableOrDisableAll) {
    store_.replaceMappings({mock("a")});
    MocksMainPanelView panel(store_, dialogs_);
    panel.show();
    EXPECT_EQ(panel.countsText(), "1 mock, 1 active");
    EXPECT_EQ(panel.toggleAllButton()->text(), "Disable All");
    panel.toggleAllButton()->click();
    EXPECT_EQ(panel.countsText(), "1 mock, 0 active");
    EXPECT_EQ(panel.toggleAllButton()->text(), "Enable All");

    store_.replaceMappings({mock("a"), mock("b", false), mock("c")});
    EXPECT_EQ(panel.countsText(), "3 mocks, 2 active");
    FakeCore::instance().reset();
    panel.toggleAllButton()->click();
    EXPECT_EQ(cardIds(panel), (QStringList{"a", "b", "c"})) << "Enable All keeps the order";
    EXPECT_EQ(panel.countsText(), "3 mocks, 3 active");
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_add_mapping"), 3u);
}

TEST_F(MocksPanelTest, CardsShowTheRuleAndSwitchItInPlace) {
    store_.replaceMappings({mock("a"), mock("b", false, 404), mock("c", true, 700)});
    MocksMainPanelView panel(store_, dialogs_);
    panel.show();
    auto cards = panel.cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->shownTexts(),
              (QStringList{"POST", "/a", "200", "\u00B7", "Mock a", "\u00B7", "api.example.test"}));
    EXPECT_EQ(cards[1]->shownTexts(),
              (QStringList{"POST", "/b", "404", "DISABLED", "\u00B7", "api.example.test"}))
        << "no name, one separator";
    EXPECT_TRUE(cards[2]->shownTexts().contains("\"operationName\":\"C\""));
    EXPECT_EQ(cards[1]->enabledSwitch()->toolTip(), "Enable mock");
    EXPECT_EQ(cards[0]->enabledSwitch()->toolTip(), "Disable mock");
    EXPECT_FALSE(cards[1]->enabledSwitch()->isChecked());
    EXPECT_EQ(cards[0]->removeButton()->toolTip(), "Remove mock");
    EXPECT_EQ(apiClientStatusColor(700), apiClientStatusColor(-1))
        << "outside 200-599 is the secondary colour";
    EXPECT_NE(apiClientStatusColor(404), apiClientStatusColor(700));

    // Switching keeps every rule where it was, so the winning rule does not change.
    cards[0]->enabledSwitch()->click();
    EXPECT_EQ(cardIds(panel), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(store_.requestMappings()[0].isEnabled);
    triggerMenuItem(panel.cards()[1], "Enable Mock");
    EXPECT_EQ(cardIds(panel), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(store_.requestMappings()[1].isEnabled);
    EXPECT_EQ(panel.countsText(), "3 mocks, 2 active");
}

TEST_F(MocksPanelTest, SelectionAndRemoval) {
    store_.replaceMappings({mock("a"), mock("b"), mock("c")});
    MocksMainPanelView panel(store_, dialogs_);
    panel.show();
    QTest::mouseClick(panel.cards()[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(panel.selectedId(), "a");
    EXPECT_TRUE(panel.removeSelectedButton()->isVisible());
    EXPECT_EQ(panel.removeSelectedButton()->toolTip(), "Remove selected mock");
    QTest::mouseClick(panel.cards()[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(panel.selectedId());
    finishCrossFades(&panel);
    EXPECT_FALSE(panel.removeSelectedButton()->isVisible()) << "gone once it has faded out";
    QTest::mouseClick(panel.cards()[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(panel.selectedId(), "b");

    FakeCore::instance().reset();
    panel.cards()[2]->removeButton()->click();
    EXPECT_EQ(panel.selectedId(), "b") << "removing another card keeps the selection";
    triggerMenuItem(panel.cards()[1], "Remove Mock");
    EXPECT_FALSE(panel.selectedId());
    EXPECT_EQ(cardIds(panel), QStringList{"a"});
    ASSERT_EQ(FakeCore::instance().callsTo("ostrevo_remove_mapping").size(), 2u);
    EXPECT_EQ(FakeCore::instance().callsTo("ostrevo_remove_mapping")[1].args[0], "b");

    QTest::mouseClick(panel.cards()[0], Qt::LeftButton, {}, QPoint(5, 5));
    panel.removeSelectedButton()->click();
    EXPECT_TRUE(waitUntil([&] { return panel.showsEmptyState(); }));
    EXPECT_TRUE(store_.requestMappings().isEmpty());
}

// While a selection changes, the card and the header's remove button are drawn in between: frames 40 ms apart
// differ from each other and from the look they end in.
TEST_F(MocksPanelTest, SelectionShowsInBetweenLooksOfTheCardAndTheHeader) {
    store_.replaceMappings({mock("a"), mock("b")});
    MocksMainPanelView panel(store_, dialogs_);
    panel.resize(800, 500);
    panel.show();
    const QList<QWidget*> parts = {panel.cards()[0], panel.header()};
    const auto looks = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the header makes way as it would
        QList<QImage> images;
        for (QWidget* part : parts) {
            images.append(panel.grab(QRect(part->mapTo(&panel, QPoint(0, 0)), part->size())).toImage());
        }
        return images;
    };
    QTest::mouseClick(panel.cards()[0], Qt::LeftButton, {}, QPoint(5, 5));
    setCrossFadesAt(&panel, 40);
    const QList<QImage> early = looks();
    setCrossFadesAt(&panel, 80);
    const QList<QImage> later = looks();
    finishCrossFades(&panel);
    const QList<QImage> end = looks();
    for (int i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "card" : "header");
        EXPECT_NE(early[i], end[i]) << "jumps to its new look";
        EXPECT_NE(later[i], end[i]);
        EXPECT_NE(early[i], later[i]) << "stands still while the change runs";
    }
}

// A click changes the card's selection over 0.15 s; the header's remove button comes in over 0.18 s, fading and
// scaling about its centre from nothing, and goes the same way. Both on the platform's ease-in-out curve.
TEST_F(MocksPanelTest, SelectionFadesTheCardAndScalesTheRemoveButton) {
    store_.replaceMappings({mock("a"), mock("b")});
    MocksMainPanelView panel(store_, dialogs_);
    panel.resize(800, 500);
    panel.show();
    auto* trash = static_cast<PillButton*>(panel.removeSelectedButton());
    EXPECT_TRUE(trash->isHidden());
    QTest::mouseClick(panel.cards()[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(runningCrossFadeDurations(&panel), (QList<int>{150, 180}));
    EXPECT_TRUE(crossFadesUseEaseInOut(&panel));
    EXPECT_FALSE(trash->isHidden());
    EXPECT_EQ(trash->presence(), 0.0) << "starts from nothing";
    panel.header()->trashTransition()->setCurrentTime(90);
    EXPECT_GT(trash->presence(), 0.0);
    EXPECT_LT(trash->presence(), 1.0);
    const int halfWayWidth = trash->sizeHint().width();
    finishCrossFades(&panel);
    EXPECT_EQ(crossFadeLayerCount(&panel), 0);
    EXPECT_EQ(trash->presence(), 1.0);
    EXPECT_LT(halfWayWidth, trash->sizeHint().width()) << "the header makes way gradually";
    EXPECT_TRUE(panel.cards()[0]->isSelected());

    QTest::mouseClick(panel.cards()[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(runningCrossFadeDurations(&panel), (QList<int>{150, 180}));
    EXPECT_FALSE(trash->isHidden()) << "fades out before it goes";
    finishCrossFades(&panel);
    EXPECT_TRUE(trash->isHidden());
    EXPECT_FALSE(panel.cards()[0]->isSelected());
}

// A change the settings file could not take is not shown as made: the cards and the engine go back to the
// stored rules, which are what the next launch reads.
TEST_F(MocksPanelTest, AChangeThatCouldNotBeSavedIsUndoneOnScreenAndInTheEngine) {
    store_.replaceMappings({mock("a"), mock("b")});
    MocksMainPanelView panel(store_, dialogs_);
    panel.show();
    const QByteArray stored =
        Platform::UserDefaults::standard().data(QLatin1String(MapLocalManager::mappingsStorageKey));
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"switching one off", [&] { panel.cards()[0]->enabledSwitch()->click(); }},
        {"removing one", [&] { panel.cards()[1]->removeButton()->click(); }},
        {"disabling all", [&] { panel.toggleAllButton()->click(); }},
        {"adding one", [&] { store_.addMapping(mock("c")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCore::instance().reset();
        {
            FullDisk full;
            c.change();
        }
        EXPECT_EQ(cardIds(panel), (QStringList{"a", "b"}));
        EXPECT_EQ(panel.countsText(), "2 mocks, 2 active");
        EXPECT_TRUE(panel.cards()[0]->enabledSwitch()->isChecked());
        EXPECT_EQ(engineMappingIds(), (QStringList{"a", "b"}));
        EXPECT_EQ(Platform::UserDefaults::standard().data(QLatin1String(MapLocalManager::mappingsStorageKey)),
                  stored);
    }
}

// Mocks has an Add Rule as the other panels do: it opens the Map Local sheet for a mock of no captured
// exchange, whose Add stays off until the mock has a URL to answer.
TEST_F(MocksPanelTest, AddRuleOpensTheMapLocalSheetForANewMock) {
    MocksMainPanelView panel(store_, dialogs_);
    panel.resize(900, 800);
    panel.show();
    auto* add = panel.findChild<PillButton*>("emptyAddMockButton");
    ASSERT_TRUE(add && add->isVisible());
    EXPECT_EQ(add->text(), "Add Rule");
    add->click();
    MapToLocalView* sheet = panel.addSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleLabel()->text(), "Add Map Local Rule");
    EXPECT_EQ(sheet->primaryButton()->text(), "Add Rule");
    EXPECT_FALSE(sheet->primaryButton()->isEnabled()) << "no URL yet";

    auto* url = sheet->findChild<QLineEdit*>("urlField");
    QTest::keyClicks(url, "https://api.example.test/v1/items");
    auto* body = sheet->findChild<PlainTextEditor*>("responseBodyEditor");
    if (!body->isVisibleTo(sheet)) {
        sheet->findChild<QPushButton*>("inlineBodySegment")->click();
    }
    body->setFocus();
    QTest::keyClicks(body, "{}");
    ASSERT_TRUE(sheet->primaryButton()->isEnabled());
    sheet->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store_.requestMappings().size() == 1; }));
    EXPECT_EQ(store_.requestMappings().first().url, "https://api.example.test/v1/items");
    EXPECT_FALSE(panel.showsEmptyState());
    EXPECT_TRUE(panel.findChild<PillButton*>("addMockButton")->isVisible()) << "and in the header then";
}
