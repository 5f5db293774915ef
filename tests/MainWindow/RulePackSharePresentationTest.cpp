#include "MainWindowTestSupport.h"

#include "MainWindow/ContentView.h"
#include "TrafficFiles/Views/RulePackShareSheet.h"

#include <QLabel>

namespace {

class RulePackSharePresentationTest : public MainWindowFixture {
protected:
    void TearDown() override {
        services.app.navigation().setRulePackShareSession(std::nullopt);
        content.reset();
        MainWindowFixture::TearDown();
    }

    QList<RulePackShareSheet*> visibleSheets() const {
        QList<RulePackShareSheet*> sheets;
        for (RulePackShareSheet* sheet : content->findChildren<RulePackShareSheet*>()) {
            if (sheet->isVisible()) {
                sheets << sheet;
            }
        }
        return sheets;
    }

    static RulePackShareSession session(const QString& name) {
        RulePackShareSession s;
        s.id = QUuid::createUuid();
        s.displayFileName = name;
        s.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/") + name);
        s.byteCount = 10;
        return s;
    }

    std::unique_ptr<ContentView> content;
};

} // namespace

TEST_F(RulePackSharePresentationTest, OneSheetFollowsTheSessionAndClearsItWhenClosed) {
    content = std::make_unique<ContentView>(mainWindowServices());
    content->show();
    NavigationManager& navigation = services.app.navigation();

    navigation.setRulePackShareSession(session(QStringLiteral("first.quenpack")));
    ASSERT_TRUE(waitUntil([&] { return visibleSheets().size() == 1; }));
    RulePackShareSheet* sheet = visibleSheets().first();
    EXPECT_EQ(sheet->session().displayFileName, "first.quenpack");

    // A newer export replaces what the open sheet shows.
    navigation.setRulePackShareSession(session(QStringLiteral("second.quenpack")));
    settle();
    ASSERT_EQ(visibleSheets(), QList<RulePackShareSheet*>{sheet});
    EXPECT_EQ(sheet->session().displayFileName, "second.quenpack");
    EXPECT_TRUE(navigation.rulePackShareSession());

    // Closed any other way than "Done", the session goes all the same.
    sheet->reject();
    EXPECT_FALSE(navigation.rulePackShareSession());
    EXPECT_TRUE(waitUntil([&] { return visibleSheets().isEmpty(); }));

    // And it opens again for the next export.
    navigation.setRulePackShareSession(session(QStringLiteral("third.quenpack")));
    ASSERT_TRUE(waitUntil([&] { return visibleSheets().size() == 1; }));
    EXPECT_EQ(visibleSheets().first()->session().displayFileName, "third.quenpack");
    navigation.setRulePackShareSession(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return visibleSheets().isEmpty(); }));
}
