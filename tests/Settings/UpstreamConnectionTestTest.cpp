#include "Settings/UpstreamConnectionTester.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/UpstreamProxySection.h"

#include "FakeSecretStore.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using State = UpstreamConnectionTester::State;

// The port of a server that was listening and is closed again: nothing answers there.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

bool testFinished(const UpstreamConnectionTester& tester) {
    return tester.findChildren<QTcpSocket*>().isEmpty() && tester.state() != State::testing;
}

TEST(UpstreamConnectionTest, OutcomesAndTheirTitles) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    UpstreamConnectionTester tester;
    EXPECT_EQ(tester.label(), "Test Connection");

    tester.start(QStringLiteral(" \t127.0.0.1 "), listening.serverPort());
    EXPECT_EQ(tester.label(), QString::fromUtf8("Testing\u2026"));
    ASSERT_TRUE(waitUntil([&] { return tester.state() != State::testing; }));
    EXPECT_EQ(tester.state(), State::success);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Connected \\(\\d+ ms\\)$")).match(tester.label()).hasMatch())
        << tester.label().toStdString();

    tester.start(QStringLiteral("127.0.0.1"), closedPort());
    ASSERT_TRUE(waitUntil([&] { return tester.state() != State::testing; }));
    EXPECT_EQ(tester.state(), State::failure);
    EXPECT_EQ(tester.label(), "Failed");
    EXPECT_FALSE(tester.failureText().isEmpty());

    tester.start(QStringLiteral("127.0.0.1"), 70000);
    ASSERT_TRUE(waitUntil([&] { return tester.state() != State::testing; }));
    EXPECT_EQ(tester.state(), State::failure);
    EXPECT_EQ(tester.failureText(), "Port must be between 1 and 65535.");
}

TEST(UpstreamConnectionTest, ABlankHostOrAPortBelowOneDoesNothing) {
    UpstreamConnectionTester tester;
    int changes = 0;
    QObject::connect(&tester, &UpstreamConnectionTester::stateChanged, [&] { ++changes; });
    tester.start(QStringLiteral(" \t "), 8080);
    tester.start(QStringLiteral("127.0.0.1"), 0);
    tester.start(QStringLiteral("127.0.0.1"), -1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tester.state(), State::idle);
}

TEST(UpstreamConnectionTest, AnOutcomeForAnOlderSettingIsDropped) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    UpstreamConnectionTester tester;
    tester.start(QStringLiteral("127.0.0.1"), listening.serverPort());
    tester.reset(); // the host changed while the test ran
    ASSERT_TRUE(waitUntil([&] { return testFinished(tester); }));
    EXPECT_EQ(tester.state(), State::idle);
    EXPECT_EQ(tester.label(), "Test Connection");
}

class UpstreamProxySectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(waitUntil([&] { return manager.isSecretStoreSettled(); }));
    }

    TempFolder folder;
    UpstreamProxyManager manager{folder.filePath(QStringLiteral("upstream_proxy.json")),
                                 std::make_shared<FakeSecretStore>(false)};
    UpstreamConnectionTester tester;
    UpstreamProxySection section{manager, tester};
};

TEST_F(UpstreamProxySectionTest, RowsExistOnlyWhileEnabled) {
    section.show();
    EXPECT_FALSE(section.detailRows()->isVisible());
    section.enableToggle()->click();
    EXPECT_TRUE(manager.config().enabled);
    EXPECT_TRUE(section.detailRows()->isVisible());
    EXPECT_EQ(section.portField()->text(), "8080");
    EXPECT_EQ(section.portField()->width(), 72);
    EXPECT_EQ(section.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(section.bypassField()->text(), "localhost, 127.0.0.1, ::1");
    section.enableToggle()->click();
    EXPECT_FALSE(section.detailRows()->isVisible());
}

TEST_F(UpstreamProxySectionTest, TypingWritesEachKeystrokeAndThePortWhenEditingEnds) {
    section.show();
    section.enableToggle()->click();
    QTest::keyClicks(section.hostField(), QStringLiteral("prox"));
    EXPECT_EQ(manager.config().host, "prox");
    section.portField()->setFocus();
    section.portField()->selectAll();
    QTest::keyClicks(section.portField(), QStringLiteral("3128"));
    EXPECT_EQ(manager.config().port, 8080); // not yet: the port is handed over when editing ends
    QTest::keyClick(section.portField(), Qt::Key_Return);
    EXPECT_EQ(manager.config().port, 3128);
    QTest::keyClicks(section.passwordField(), QStringLiteral("pw"));
    EXPECT_EQ(manager.config().password, "pw");
}

TEST_F(UpstreamProxySectionTest, TheButtonFollowsTheTestAndEditsOfHostClearIt) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    section.show();
    section.enableToggle()->click();
    EXPECT_FALSE(section.testButton()->isEnabled()); // no host yet
    QTest::keyClicks(section.hostField(), QStringLiteral("127.0.0.1"));
    section.portField()->setText(QString::number(closedPort()));
    emit section.portField()->editingFinished();
    ASSERT_TRUE(section.testButton()->isEnabled());

    section.testButton()->click();
    EXPECT_FALSE(section.testButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return tester.state() == State::failure; }));
    EXPECT_EQ(section.testButton()->text(), "Failed");
    EXPECT_EQ(section.testButton()->property("tint").toString(), "#ff3b30");
    EXPECT_TRUE(section.failureLabel()->isVisible());
    EXPECT_EQ(section.failureLabel()->text(), tester.failureText());
    QCoreApplication::processEvents();
    EXPECT_GE(section.failureLabel()->mapTo(&section, QPoint(0, 0)).x(),
              section.testButton()->mapTo(&section, QPoint(section.testButton()->width(), 0)).x() + 8)
        << "the failure text stands apart from the button";

    // A new user name keeps the result; a new port clears it.
    QTest::keyClicks(section.usernameField(), QStringLiteral("ann"));
    EXPECT_EQ(section.testButton()->text(), "Failed");
    section.portField()->setText(QString::number(listening.serverPort()));
    emit section.portField()->editingFinished();
    EXPECT_EQ(section.testButton()->text(), "Test Connection");
    EXPECT_FALSE(section.failureLabel()->isVisible());

    section.testButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tester.state() == State::success; }));
    EXPECT_TRUE(section.testButton()->text().startsWith("Connected ("));
    EXPECT_EQ(section.testButton()->property("tint").toString(), "#34c759");
}

} // namespace
