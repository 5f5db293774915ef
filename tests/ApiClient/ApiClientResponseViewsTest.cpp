#include "ApiClient/Views/ResponsePaneView.h"
#include "ApiClient/Views/TestResultsView.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"

#include "ApiClientViewsFixture.h"
#include "Platform/Scheduler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// ---- response pane ----

TEST(ResponsePaneTextTest, SizesTimesAndTestsTitles) {
    const QList<QPair<qint64, QString>> sizes = {{0, "0 B"},          {1023, "1023 B"},
                                                 {1024, "1.0 KB"},    {1048575, "1024.0 KB"},
                                                 {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
    for (const auto& [n, text] : sizes)
        EXPECT_EQ(ResponsePaneView::formatResponseSize(n), text) << n;
    EXPECT_EQ(ResponsePaneView::timeText(0.0456), "45 ms");
    EXPECT_EQ(ResponsePaneView::timeText(1.9999), "1,999 ms");
    EXPECT_EQ(ResponsePaneView::testsTitle({}), "Tests");
    EXPECT_FALSE(ResponsePaneView::testsDotColor({}));
    const QList<ApiTestResult> allPass = {result("a", true), result("b", true), result("c", true)};
    EXPECT_EQ(ResponsePaneView::testsTitle(allPass), "Tests (3 passed)");
    EXPECT_EQ(ResponsePaneView::testsDotColor(allPass), rgb(0.13, 0.75, 0.42));
    const QList<ApiTestResult> oneFails = {result("a", true), result("b", false), result("c", true)};
    EXPECT_EQ(ResponsePaneView::testsTitle(oneFails), "Tests (1 failed)");
    EXPECT_EQ(ResponsePaneView::testsDotColor(oneFails), rgb(0.93, 0.35, 0.35));
}

// One body, one size: a minified JSON shown pretty-printed is larger as text than as received; the body's
// card says which size is which, and its received size reads as the pane's status does.
TEST_F(ViewsTest, TheBodyCardAndTheStatusAgreeOnTheReceivedSize) {
    QByteArray minified = "[";
    for (int i = 0; minified.size() < 113000; ++i) {
        minified += QStringLiteral("%1{\"id\":%2,\"name\":\"caf\\u00e9 %2\",\"tags\":[\"a\",\"b\"],\"ok\":true}")
                        .arg(i == 0 ? "" : ",")
                        .arg(i)
                        .toUtf8();
    }
    minified += "]";
    PostmanTabRef tab = PostmanTabState::create();
    ResponsePaneView pane(tab, Platform::Scheduler::standard());
    pane.resize(900, 600);
    pane.show();
    tab->setResponse(response(200, "OK", {{"content-type", "application/json"}}, minified));
    ASSERT_TRUE(waitUntil([&] { return pane.bodyView()->isSettled(); }));
    const QString status = pane.summaryTexts().last();
    EXPECT_EQ(status, ResponsePaneView::formatResponseSize(minified.size()));
    const auto subtitle = [&] {
        const auto* label = pane.bodyView()->findChild<QLabel*>(QStringLiteral("sizeCardSubtitle"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(subtitle().contains(status + QStringLiteral(" received"))) << subtitle().toStdString();
    EXPECT_TRUE(subtitle().contains(QStringLiteral(" KB as text"))) << subtitle().toStdString();

    // A body shown as it arrived has one size, given once.
    const QByteArray plain(120000, 'x');
    tab->setResponse(response(200, "OK", {{"content-type", "text/plain"}}, plain));
    ASSERT_TRUE(waitUntil([&] { return pane.bodyView()->isSettled() && !subtitle().contains("as text"); }));
    EXPECT_EQ(subtitle(), QStringLiteral("~117 KB \u00b7 too large to render inline"));
}

TEST_F(ViewsTest, ResponsePaneChoosesErrorThenEmptyStateThenTab) {
    PostmanTabRef tab = PostmanTabState::create();
    ResponsePaneView pane(tab, Platform::Scheduler::standard());
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::emptyState);
    EXPECT_TRUE(pane.isTabHighlighted(0));
    EXPECT_FALSE(pane.isTabHighlighted(2));
    EXPECT_EQ(pane.tabButton(2)->text(), "Tests");
    EXPECT_TRUE(pane.summaryTexts().isEmpty());
    const QStringList empty = pane.emptyStateTexts();
    for (const QString& text :
         {"Send a request", "The response will appear here.", "Save", "Send", "Ctrl", "S"})
        EXPECT_TRUE(empty.contains(text)) << text.toStdString();
    EXPECT_FALSE(empty.contains(QString::fromUtf8("\u2318")));

    tab->setExecutionTime(0.25);
    EXPECT_EQ(pane.summaryTexts(), QStringList{"250 ms"});
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::emptyState);

    tab->setResponse(response(200, "OK", {{"content-type", "text/plain"}, {"Date", "d"}, {"Server", "s"}},
                              QByteArray(1536, 'x')));
    tab->setExecutionTime(0.0456);
    EXPECT_EQ(pane.summaryTexts(), (QStringList{"200 OK", "45 ms", "1.5 KB"}));
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::body);
    QTest::mouseClick(pane.tabButton(1), Qt::LeftButton);
    EXPECT_EQ(tab->selectedRespTab(), 1);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::headers);
    EXPECT_EQ(pane.headerRows(), (QStringList{"Date: d", "Server: s", "content-type: text/plain"}));

    tab->setTestResults({result("ok", true), result("bad", false, QString("expected 1"))});
    EXPECT_EQ(pane.tabButton(2)->text(), "Tests (1 failed)");
    QTest::mouseClick(pane.tabButton(2), Qt::LeftButton);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::tests);
    const QStringList shown = pane.testResults()->shownTexts();
    for (const QString& text : {"1 passed", "1 failed", "ok", "bad", "expected 1"})
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();

    // The error wins over any tab and over a response; the summary stays.
    tab->setErrorMessage(QString("Could not connect"));
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::error);
    EXPECT_EQ(pane.errorLabel()->text(), "Could not connect");
    EXPECT_EQ(pane.summaryTexts().first(), "200 OK");

    // A stored index outside 0-2 highlights nothing and shows Body.
    tab->setErrorMessage(std::nullopt);
    tab->setSelectedRespTab(5);
    EXPECT_EQ(pane.content(), ResponsePaneView::Content::body);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pane.isTabHighlighted(i));

    // Empty status text keeps the space; an empty body shows no size.
    tab->setResponse(response(700, "", {}, {}));
    EXPECT_EQ(pane.summaryTexts(), (QStringList{"700 ", "45 ms"}));
}

TEST_F(ViewsTest, TestResultsConsoleIsReachableWithAndWithoutResults) {
    TestResultsView view;
    EXPECT_TRUE(view.shownTexts().contains("No Tests Run"));
    EXPECT_FALSE(view.consoleToggle());

    view.setInputs({result("a", true), result("b", true), result("c", true)}, {});
    EXPECT_TRUE(view.shownTexts().contains("3 passed"));
    EXPECT_FALSE(view.shownTexts().contains("0 failed"));
    EXPECT_FALSE(view.consoleToggle());

    view.setInputs({result("a", true)}, {"l1", "l2", "l3", "l4", "l5"});
    ASSERT_TRUE(view.consoleToggle());
    EXPECT_EQ(view.consoleToggle()->text(), "Console (5)");
    EXPECT_FALSE(view.shownTexts().contains("Console Output"));
    view.consoleToggle()->click();
    EXPECT_TRUE(view.shownTexts().contains("Console Output"));
    EXPECT_TRUE(view.shownTexts().contains("l5"));
    view.consoleToggle()->click();
    EXPECT_FALSE(view.shownTexts().contains("l5"));

    // Console lines without any test result: the bar carries only the toggle.
    view.setInputs({}, {"only a log"});
    ASSERT_TRUE(view.consoleToggle());
    EXPECT_FALSE(view.shownTexts().contains("No Tests Run"));
    EXPECT_FALSE(view.shownTexts().contains("0 passed"));
    view.consoleToggle()->click();
    EXPECT_TRUE(view.shownTexts().contains("only a log"));
}

} // namespace
