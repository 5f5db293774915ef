#include "TrafficFixtures.h"

#include "MainWindow/ContentView.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/TrafficListView.h"

#include <QDialog>
#include <QSignalSpy>

namespace {

// An editor of a new kind's area: a dialog that remembers the exchange it was opened for.
class RecordingEditor : public QDialog {
public:
    RecordingEditor(const TrafficEntry& entry, QWidget* parent, bool deleteOnClose = true)
        : QDialog(parent), entryId(entry.id) {
        setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    }
    QString entryId;
};

// Editors that, like the Map Local sheet, stay alive after they close unless their host lets them go.
EditorRouter::Factory recordingFactory(int* built, bool deleteOnClose = true) {
    return [built, deleteOnClose](const TrafficEntry& entry, QWidget* parent) {
        ++*built;
        return new RecordingEditor(entry, parent, deleteOnClose);
    };
}

} // namespace

TEST(EditorRouterTest, OpensAndClosesByKindWithTheLatestRegistration) {
    EditorRouter router;
    QSignalSpy changes(&router, &EditorRouter::openRequestChanged);
    EXPECT_FALSE(router.hasEditor(EditorKind::blockRule));
    EXPECT_EQ(router.createEditor({EditorKind::blockRule, makeEntry("a")}, nullptr), nullptr);

    int first = 0;
    int second = 0;
    router.registerEditor(EditorKind::blockRule, recordingFactory(&first));
    router.registerEditor(EditorKind::blockRule, recordingFactory(&second));
    std::unique_ptr<QDialog> editor(router.createEditor({EditorKind::blockRule, makeEntry("a")}, nullptr));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(static_cast<RecordingEditor*>(editor.get())->entryId, "a");
    EXPECT_EQ(first, 0) << "a later registration of the same kind replaces the earlier one";
    EXPECT_EQ(second, 1);

    router.open(EditorKind::blockRule, makeEntry("b"));
    ASSERT_TRUE(router.openRequest().has_value());
    EXPECT_EQ(router.openRequest()->entry.id, "b");
    router.close(EditorKind::mapLocal); // another kind's close leaves this editor open
    EXPECT_TRUE(router.openRequest().has_value());
    router.close(EditorKind::blockRule);
    EXPECT_FALSE(router.openRequest().has_value());
    EXPECT_EQ(changes.count(), 2);
}

class EditorHostTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().setReply("ostrevo_get_filtered_traffic", entriesJson({})); }
};

// A new editor is one registration in its area: the window hosts it, and closing it clears the request.
TEST_F(EditorHostTest, TheWindowShowsWhateverEditorIsRegisteredForTheKind) {
    TestServices fresh; // the areas' editors registered first
    const MainWindowServices services = fresh.mainWindow();
    EditorRouter& router = services.trafficList.editors;
    int built = 0;
    router.registerEditor(EditorKind::requestComposer, recordingFactory(&built));
    ContentView view(services);

    view.trafficListViewModel()->openEditor(EditorKind::requestComposer, makeEntry("x"));
    auto* editor = dynamic_cast<RecordingEditor*>(view.trafficListView()->openSheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->entryId, "x");
    EXPECT_EQ(built, 1);
    // Asking again for the open kind keeps the editor that is up.
    view.trafficListViewModel()->openEditor(EditorKind::requestComposer, makeEntry("x"));
    EXPECT_EQ(built, 1);

    editor->reject();
    EXPECT_FALSE(router.openRequest().has_value());
    EXPECT_TRUE(waitUntil([&] { return view.trafficListView()->openSheet() == nullptr; }));
}

// Saving or cancelling an editor and asking for the same kind again (the next exchange, or the same one)
// shows a new editor at once; an editor still open gives way to one asked for another exchange.
TEST_F(EditorHostTest, EachRequestOfAKindShowsItsOwnEditor) {
    TestServices fresh;
    const MainWindowServices services = fresh.mainWindow();
    EditorRouter& router = services.trafficList.editors;
    int built = 0;
    router.registerEditor(EditorKind::requestComposer, recordingFactory(&built, false));
    ContentView view(services);
    TrafficListView& host = *view.trafficListView();
    auto shown = [&]() -> QString {
        auto* editor = dynamic_cast<RecordingEditor*>(host.openSheet());
        return editor && editor->isVisible() ? editor->entryId : QStringLiteral("<none>");
    };

    const struct {
        const char* step;
        QString entry;
        bool closeFirst;
        QString shows;
        int built;
    } steps[] = {
        {"first request", "a", false, "a", 1},
        {"the next exchange after closing", "b", true, "b", 2},
        {"the same exchange after closing", "b", true, "b", 3},
        {"another exchange while one is open", "c", false, "c", 4},
        {"the open exchange again", "c", false, "c", 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.closeFirst) {
            ASSERT_NE(host.openSheet(), nullptr);
            host.openSheet()->accept();
            EXPECT_FALSE(router.openRequest().has_value());
        }
        view.trafficListViewModel()->openEditor(EditorKind::requestComposer, makeEntry(s.entry));
        EXPECT_EQ(shown(), s.shows);
        EXPECT_EQ(built, s.built);
        ASSERT_TRUE(router.openRequest().has_value()) << "replacing an editor keeps the request open";
        EXPECT_EQ(router.openRequest()->entry.id, s.entry);
    }
    host.openSheet()->reject();
    EXPECT_FALSE(router.openRequest().has_value());
    EXPECT_TRUE(waitUntil([&] { return host.openSheet() == nullptr; })) << "a closed editor is let go";
}
