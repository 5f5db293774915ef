#include "BodyPreview/Views/ConnectTunnelSslPromptView.h"
#include "Certificates/SslMitmRulesManager.h"
#include "FakePlatform.h"
#include "Widgets/PillButton.h"

#include "FakeCore.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Mode = SslMitmRulesManager::Mode;

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager().setMode(Mode::includeOnly);
        manager().setPatterns({});
    }
    SslMitmRulesManager& manager() { return rules; }
    SslMitmRulesManager rules{testSettings()};
};

TEST_F(PromptTest, TunnelRowOffThenOnAfterTheButton) {
    ConnectTunnelSslPromptView prompt(QStringLiteral("  api.example.com \n"), false, manager());
    EXPECT_EQ(prompt.state(), ConnectTunnelSslPromptView::State::Off);
    EXPECT_EQ(
        prompt.texts(),
        (QStringList{
            "HTTPS response is encrypted inside this tunnel.",
            "Enable SSL proxying for this domain to decrypt and inspect JSON or bodies. Everything else "
            "stays tunneled.",
            "api.example.com", "Enable SSL proxying for this domain"}));
    ASSERT_NE(prompt.enableButton(), nullptr);
    prompt.enableButton()->click();
    EXPECT_EQ(manager().patterns(), QStringList{"api.example.com"});
    EXPECT_EQ(prompt.state(), ConnectTunnelSslPromptView::State::On);
    EXPECT_EQ(prompt.texts(),
              (QStringList{"SSL proxying is on for this host",
                           "Trigger a new request to see decrypted HTTPS as separate rows in the list.",
                           "api.example.com"}));
    EXPECT_EQ(prompt.enableButton(), nullptr);
}

TEST_F(PromptTest, InnerRowTextsAndBlankHost) {
    ConnectTunnelSslPromptView inner(QStringLiteral("a.b"), true, manager());
    EXPECT_EQ(inner.texts().first(), QStringLiteral("SSL proxying is off for this host"));
    manager().setPatterns({"a.b"});
    emit manager().patternsChanged();
    EXPECT_EQ(inner.texts().mid(0, 2),
              (QStringList{
                  "SSL proxying is on for this host",
                  "Decrypted request and response bodies are shown while this domain is in your SSL list."}));
    ConnectTunnelSslPromptView blank(QStringLiteral("   "), false, manager());
    EXPECT_EQ(blank.state(), ConnectTunnelSslPromptView::State::Hidden);
    EXPECT_TRUE(blank.texts().isEmpty());
}

TEST_F(PromptTest, ButtonInExclusionModeKeepsTheUsersOtherExclusions) {
    manager().setMode(Mode::allExceptPatterns);
    manager().setPatterns({"bank.example", "api.example.com", "*.internal"});
    ConnectTunnelSslPromptView prompt(QStringLiteral("api.example.com"), true, manager());
    ASSERT_EQ(prompt.state(), ConnectTunnelSslPromptView::State::Off);
    prompt.enableButton()->click();
    EXPECT_EQ(manager().mode(), Mode::allExceptPatterns);
    EXPECT_EQ(manager().patterns(), (QStringList{"bank.example", "*.internal"}));
    EXPECT_TRUE(manager().isSslMitmEnabled(QStringLiteral("api.example.com")));
    EXPECT_EQ(prompt.state(), ConnectTunnelSslPromptView::State::On);
}

// In a short inspector the prompt's lines stay apart and the rest scrolls into view.
TEST_F(PromptTest, AShortPaneScrollsThePromptInsteadOfStackingItsLines) {
    ConnectTunnelSslPromptView prompt(QStringLiteral("api.example.com"), false, manager());
    prompt.resize(360, 180);
    prompt.show();
    QApplication::processEvents();
    QList<QRect> seen;
    for (const QWidget* part : prompt.findChildren<QWidget*>()) {
        if (!qobject_cast<const QLabel*>(part) && !qobject_cast<const QPushButton*>(part)) {
            continue;
        }
        if (part->isVisible() && !part->sizeHint().isEmpty()) {
            const QRect area(part->mapTo(&prompt, QPoint(0, 0)), part->size());
            for (const QRect& other : seen) {
                EXPECT_FALSE(area.intersects(other)) << qPrintable(part->objectName());
            }
            EXPECT_GE(part->height(), part->minimumSizeHint().height()) << "a line drawn shorter than its text";
            seen.append(area);
        }
    }
    EXPECT_GE(seen.size(), 3);
}

// The button is the app's pill. In a narrow inspector it cuts its title, which its tooltip then holds, and
// stays inside the prompt; the prompt asks no more width of the pane for it. With room, nothing is cut.
TEST_F(PromptTest, ANarrowPaneCutsTheButtonsTitleInsteadOfWidening) {
    const QString title = QStringLiteral("Enable SSL proxying for this domain");
    struct Case {
        const char* name;
        int width;
        bool cut;
    };
    for (const Case& c : {Case{"wide", 700, false}, Case{"narrow", 200, true}}) {
        ConnectTunnelSslPromptView prompt(QStringLiteral("api.example.com"), false, manager());
        prompt.resize(c.width, 500);
        prompt.show();
        QApplication::processEvents();
        PillButton* button = prompt.enableButton();
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->buttonStyle().role, PillButtonStyle::Role::accent) << c.name;
        EXPECT_EQ(button->isElided(), c.cut) << c.name;
        EXPECT_EQ(button->toolTip(), c.cut ? title : QString()) << c.name;
        const QRect drawn(button->mapTo(&prompt, QPoint(0, 0)), button->size());
        EXPECT_TRUE(prompt.rect().contains(drawn)) << c.name;
        EXPECT_LT(prompt.minimumSizeHint().width(), button->sizeHint().width()) << c.name;
    }
}

} // namespace
