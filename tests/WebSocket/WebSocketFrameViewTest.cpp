// The frame list view, its rows and the detail pane, driven through FakeCore and a hand-stepped scheduler.
#include "FakeCore.h"
#include "WebSocketTestSupport.h"

#include "WebSocket/Views/FrameDetailView.h"
#include "WebSocket/Views/FrameListModel.h"
#include "WebSocket/Views/FrameRowView.h"
#include "WebSocket/Views/FrameTexts.h"
#include "WebSocket/Views/WebSocketFrameView.h"
#include "WebSocket/WebSocketSessionManager.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class FrameViewFixture : public ::testing::Test {
protected:
    // Shows a view for entry e1 whose first poll answers with json.
    void show(const std::string& json) {
        FakeCore::instance().queueReply("ostrevo_get_ws_frames", json);
        TrafficEntry entry;
        entry.id = QStringLiteral("e1");
        entry.isWebSocket = true;
        view = std::make_unique<WebSocketFrameView>(entry, manager, scheduler);
        view->resize(1000, 600);
        view->show();
    }
    // The next poll answers with json.
    void publish(const std::string& json) {
        FakeCore::instance().queueReply("ostrevo_get_ws_frames", json);
        ASSERT_TRUE(scheduler.fireTimer());
    }
    QString text(const char* name) const {
        auto* label = view->findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisibleTo(view.get()) ? label->text() : QString();
    }
    QList<std::int64_t> listed() const {
        QList<std::int64_t> out;
        auto* model = static_cast<FrameListModel*>(view->list()->model());
        for (const auto& f : model->frames())
            out.push_back(f.index);
        return out;
    }

    StepPollScheduler scheduler;
    WebSocketSessionManager manager{scheduler};
    std::unique_ptr<WebSocketFrameView> view;
};

const std::vector<FrameSpec> kMixed = {
    {0, true, "text", "Hello World"}, {1, false, "text", "HELLO back"}, {2, true, "ping", ""},
    {3, false, "pong", ""},           {4, true, "text", "a b"},         {5, false, "binary", "00 ff"},
};

} // namespace

TEST_F(FrameViewFixture, HeaderShowsStateCountsAndLifetime) {
    struct Case {
        const char* name;
        std::optional<unsigned long long> closedAt;
        const char* state;
        const char* lifetime;
    };
    for (const Case& c :
         {Case{"open", std::nullopt, "Live", ""}, Case{"closed", 2534ULL, "Closed", "1,534 ms"},
          Case{"closed before connect", 500ULL, "Closed", "0 ms"}}) {
        show(snapshotJson(kMixed, 1000, c.closedAt));
        EXPECT_EQ(text("wsState"), QString::fromUtf8(c.state)) << c.name;
        EXPECT_EQ(text("wsLifetime"), QString::fromUtf8(c.lifetime)) << c.name;
        EXPECT_EQ(text("wsUpCount"), QStringLiteral("3")) << c.name;
        EXPECT_EQ(text("wsDownCount"), QStringLiteral("3")) << c.name;
        EXPECT_EQ(text("wsWaiting"), QString()) << c.name;
        view.reset();
    }
}

// The frame list shares the width with the detail: beside the inspector of a wide window the previews show
// whole, and in a narrow one both sides keep a readable width.
TEST_F(FrameViewFixture, TheListAndTheDetailShareTheWidthAndPreviewsShowWholeWhileThereIsRoom) {
    const std::string order = R"({"type":"subscribe","channel":"orders","filters":{"market":"EUR-USD"}})";
    const std::vector<FrameSpec> frames = {{0, true, "text", order},
                                           {1, false, "text", R"({"type":"subscribed","channel":"orders"})"},
                                           {2, true, "ping", ""}};
    show(snapshotJson(frames, 1000, 2534ULL));
    QWidget* detailSide = view->detail()->parentWidget();
    const auto* model = static_cast<FrameListModel*>(view->list()->model());
    ASSERT_EQ(model->rowCount(), 3);

    view->resize(1330, 600);
    QApplication::processEvents();
    for (const WsFrame& frame : model->frames()) {
        EXPECT_EQ(FrameRowView::shownPreview(frame, view->list()->viewport()->width()),
                  FrameTexts::payloadPreview(frame))
            << "at 1330 px, list " << view->list()->width() << " px, detail " << detailSide->width() << " px";
    }
    EXPECT_GE(detailSide->width(), 360);

    for (int width : {760, 1000, 1330, 1900}) {
        view->resize(width, 600);
        QApplication::processEvents();
        EXPECT_GE(view->list()->width(), std::max(320, width * 2 / 5 - 8)) << width;
        EXPECT_GE(detailSide->width(), width / 3 - 8) << width;
    }
}

TEST_F(FrameViewFixture, BeforeTheFirstSnapshotOnlyTheControlsAndTheWaitingTextShow) {
    FakeCore::instance().setReply("ostrevo_get_ws_frames", std::nullopt);
    TrafficEntry entry;
    entry.id = QStringLiteral("e9");
    view = std::make_unique<WebSocketFrameView>(entry, manager, scheduler);
    view->show();
    EXPECT_EQ(text("wsWaiting"), QStringLiteral("Waiting for WebSocket frames…"));
    EXPECT_EQ(text("wsState"), QString());
    EXPECT_EQ(text("wsUpCount"), QString());
    EXPECT_EQ(FakeCore::instance().callsTo("ostrevo_get_ws_frames").at(0).args.at(0), "e9");
    // Leaving the screen stops the polling.
    view->hide();
    EXPECT_FALSE(manager.isPolling());
}

TEST_F(FrameViewFixture, FilterAndSearchNarrowTheListButNotTheCounts) {
    show(snapshotJson(kMixed));
    struct Case {
        std::optional<WsDirection> direction;
        QString search;
        QList<std::int64_t> rows;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, {0, 1, 2, 3, 4, 5}},
        {WsDirection::clientToServer, {}, {0, 2, 4}},
        {WsDirection::serverToClient, {}, {1, 3, 5}},
        {std::nullopt, QStringLiteral("hello"), {0, 1}},             // any case
        {std::nullopt, QStringLiteral(" "), {0, 1, 4, 5}},           // a space is a real search
        {WsDirection::serverToClient, QStringLiteral("hello"), {1}}, // both must keep a frame
        {std::nullopt, QStringLiteral("TXT"), {}},                   // only the payload is searched
        {std::nullopt, QStringLiteral("4"), {}},
    };
    for (const auto& c : cases) {
        view->setFilterDirection(c.direction);
        view->setSearchText(c.search);
        EXPECT_EQ(listed(), c.rows) << c.search.toStdString();
        EXPECT_EQ(text("wsUpCount"), QStringLiteral("3"));
        EXPECT_EQ(text("wsDownCount"), QStringLiteral("3"));
    }
    auto* serverButton = view->findChild<QPushButton*>(QStringLiteral("wsFilter2"));
    view->setSearchText({});
    serverButton->click();
    EXPECT_EQ(listed(), (QList<std::int64_t>{1, 3, 5}));
}

TEST_F(FrameViewFixture, AutoScrollFollowsOnlyAChangedFrameCount) {
    std::vector<FrameSpec> frames(kMixed.begin(), kMixed.begin() + 2);
    show(snapshotJson(frames));
    EXPECT_TRUE(view->autoScrolledTo().isEmpty()); // the first snapshot shown does not scroll
    frames.push_back({2, true, "text", "third"});
    publish(snapshotJson(frames));
    EXPECT_EQ(view->autoScrolledTo(), (QList<std::int64_t>{2}));
    publish(snapshotJson(frames)); // same count: no scroll
    EXPECT_EQ(view->autoScrolledTo().size(), 1);

    view->setFilterDirection(WsDirection::serverToClient); // a filter change does not scroll
    frames.push_back({3, true, "text", "fourth"});
    publish(snapshotJson(frames));
    EXPECT_EQ(view->autoScrolledTo(), (QList<std::int64_t>{2, 1})); // the last listed frame

    view->setSearchText(QStringLiteral("nothing matches"));
    frames.push_back({4, false, "text", "fifth"});
    publish(snapshotJson(frames));
    EXPECT_EQ(view->autoScrolledTo().size(), 2); // nothing listed, nothing scrolls

    view->setSearchText({});
    auto* toggle = view->findChild<QToolButton*>(QStringLiteral("wsAutoScroll"));
    toggle->click();
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Auto-scroll OFF"));
    frames.push_back({5, false, "text", "sixth"});
    publish(snapshotJson(frames));
    EXPECT_EQ(view->autoScrolledTo().size(), 2);
    toggle->click();
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Auto-scroll ON"));
    EXPECT_EQ(view->autoScrolledTo().size(), 2); // switching on does not scroll by itself
}

TEST_F(FrameViewFixture, SelectionSurvivesRepublishingAndHidingFilters) {
    std::vector<FrameSpec> frames(kMixed.begin(), kMixed.end());
    show(snapshotJson(frames));
    auto* list = view->list();
    list->setCurrentIndex(list->model()->index(1, 0));
    ASSERT_TRUE(view->selectedFrame().has_value());
    EXPECT_EQ(view->selectedFrame()->index, 1);
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);

    // The oldest frame dropped, two appended: rows change in place, the selection stays on frame 1.
    frames.erase(frames.begin());
    frames.push_back({6, true, "text", "new"});
    frames.push_back({7, false, "text", "newer"});
    publish(snapshotJson(frames, 1000, std::nullopt, 8));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(listed(), (QList<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(0, 0)));

    // A filter that hides it keeps the detail on that frame.
    view->setFilterDirection(WsDirection::clientToServer);
    EXPECT_EQ(view->selectedFrame()->index, 1);
    EXPECT_EQ(view->detail()->payloadShown(), QStringLiteral("HELLO back"));
    EXPECT_TRUE(view->detail()->isVisibleTo(view.get()));
}

TEST(FrameRowTexts, PreviewOrdinalLabelsAndTimes) {
    WsFrame f;
    f.payloadText = QString(300, QLatin1Char('x'));
    EXPECT_EQ(FrameTexts::payloadPreview(f).size(), 120);
    // User-perceived characters: a flag is two code points, one character.
    f.payloadText = QString::fromUtf8("🇫🇷").repeated(130);
    EXPECT_EQ(FrameTexts::payloadPreview(f), QString::fromUtf8("🇫🇷").repeated(120));
    f.payloadText.clear();
    f.opcode = WsOpcode::ping;
    EXPECT_EQ(FrameTexts::payloadPreview(f), QStringLiteral("(control)"));
    f.opcode = WsOpcode::binary;
    EXPECT_EQ(FrameTexts::payloadPreview(f), QStringLiteral("(empty)"));
    EXPECT_EQ(FrameTexts::ordinal(0), QStringLiteral("#1"));
    const std::vector<std::pair<WsOpcode, const char*>> labels = {
        {WsOpcode::continuation, "CON"}, {WsOpcode::text, "TXT"}, {WsOpcode::binary, "BIN"},
        {WsOpcode::close, "CLO"},        {WsOpcode::ping, "PNG"}, {WsOpcode::pong, "PON"},
        {WsOpcode::unknown, "???"}};
    for (const auto& [opcode, label] : labels)
        EXPECT_EQ(FrameTexts::opcodeLabel(opcode), QString::fromUtf8(label));
    const std::uint64_t ms = 1700000000123ULL;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale saved;
    QLocale::setDefault(english);
    const QString time = english.toString(local, QStringLiteral("h:mm:ss.zzz AP"));
    EXPECT_EQ(FrameTexts::timeOfDay(ms), time);
    EXPECT_EQ(FrameTexts::fullDate(ms), english.toString(local.date(), QLocale::ShortFormat) + ' ' + time);
    QLocale::setDefault(saved);
}

TEST(FrameDetail, PayloadFieldsAndCopy) {
    StepPollScheduler scheduler;
    FrameDetailView detail(scheduler);
    auto label = [&](const char* name) { return detail.findChild<QLabel*>(QLatin1String(name))->text(); };
    struct Case {
        WsOpcode opcode;
        QString payload;
        QString shown;
    };
    const QString json = QStringLiteral(R"({"a":1})");
    const QString pretty = QStringLiteral("{\n  \"a\": 1\n}");
    for (const Case& c : {Case{WsOpcode::text, json, pretty}, Case{WsOpcode::binary, json, json},
                          Case{WsOpcode::text, QStringLiteral("plain words"), QStringLiteral("plain words")},
                          Case{WsOpcode::ping, {}, QStringLiteral("(control frame — no payload)")},
                          Case{WsOpcode::text, {}, QStringLiteral("(empty payload)")},
                          Case{WsOpcode::binary, {}, QStringLiteral("(empty payload)")}}) {
        WsFrame f;
        f.opcode = c.opcode;
        f.payloadText = c.payload;
        detail.setFrame(f);
        EXPECT_EQ(detail.payloadShown(), c.shown) << c.payload.toStdString();
    }
    WsFrame f;
    f.index = 0;
    f.direction = WsDirection::serverToClient;
    f.opcode = WsOpcode::unknown;
    f.fin = false;
    f.truncated = true;
    f.payloadBytes = 70000;
    f.payloadText = QStringLiteral("cut text");
    detail.setFrame(f);
    EXPECT_EQ(label("frameDirection"), QStringLiteral("Server → Client"));
    EXPECT_EQ(label("frameBadge"), QStringLiteral("???"));
    EXPECT_EQ(label("frameOrdinal"), QStringLiteral("#1"));
    EXPECT_EQ(label("frameFin"), QStringLiteral("no"));
    EXPECT_EQ(label("frameSize"), QStringLiteral("68.4 KB"));
    EXPECT_TRUE(detail.findChild<QWidget*>(QStringLiteral("frameTruncated"))->isVisibleTo(&detail));

    // Copy: the text as received; each click schedules its own reset and the earliest one wins.
    auto* copy = detail.findChild<QPushButton*>(QStringLiteral("frameCopy"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    {
        // At rest it acts, so its label stands out from its chip far more than disabled text would.
        detail.resize(600, 300);
        detail.show();
        const QImage drawn = detail.grab(QRect(copy->mapTo(&detail, QPoint(0, 0)), copy->size())).toImage();
        const int chip = QColor(drawn.pixel(drawn.width() - 3, drawn.height() / 2)).lightness();
        int strongest = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                strongest = std::max(strongest, std::abs(QColor(drawn.pixel(x, y)).lightness() - chip));
            }
        }
        const int disabled =
            std::abs(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText).lightness() - chip);
        EXPECT_GT(strongest, 2 * disabled);
    }
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("cut text"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    copy->click();
    EXPECT_EQ(scheduler.delays, (std::vector<int>{1500, 1500}));
    scheduler.fireTimer();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    scheduler.fireTimer();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
}

// Bytes that are valid UTF-8 but control characters would draw as boxes: a non-text frame shows them as the
// hex pairs of any other binary payload, in its row and in the detail pane.
TEST(FrameDetail, ControlBytesOfANonTextFrameShowAsHex) {
    StepPollScheduler scheduler;
    FrameDetailView detail(scheduler);
    struct Case {
        WsOpcode opcode;
        QString payload;
        QString shown;
    };
    const QString bells(4, QChar(0x07));
    for (const Case& c : {Case{WsOpcode::binary, bells, QStringLiteral("07 07 07 07")},
                          Case{WsOpcode::ping,
                               QStringLiteral("a\x01"
                                              "b"),
                               QStringLiteral("61 01 62")},
                          Case{WsOpcode::binary, QString(QChar(0x85)), QStringLiteral("c2 85")},
                          Case{WsOpcode::binary, QStringLiteral("two\tcolumns\nand lines"),
                               QStringLiteral("two\tcolumns\nand lines")},
                          Case{WsOpcode::text, bells, bells}}) {
        WsFrame f;
        f.opcode = c.opcode;
        f.payloadText = c.payload;
        f.payloadBytes = c.payload.toUtf8().size();
        detail.setFrame(f);
        EXPECT_EQ(detail.payloadShown(), c.shown) << int(c.opcode);
        EXPECT_EQ(FrameTexts::payloadPreview(f), c.shown) << int(c.opcode);
    }
}

TEST(FrameViewGlyphs, EveryGlyphTheFrameViewsShowIsDrawn) {
    for (const char* name : {"arrow.down.to.line", "arrow.down.to.line.compact", "checkmark",
                             "arrow.left.and.right.square", "doc.on.doc"}) {
        const QImage image = symbolPixmap(QString::fromLatin1(name), Qt::black, 16).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 20) << name;
    }
}
