// The confirmation before an import, offscreen: what it lists, its opt-ins starting off, and its answers.

#include "TestSupport.h"

#include "TrafficFiles/Views/RulePackConsentPrompt.h"
#include "TrafficFiles/Views/RulePackImportConfirmation.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

RulePackConsentRequest sampleRequest() {
    RulePackConsentRequest request;
    request.counts = {{"Map Remote", 0, 1}, {"Rewrite", 2, 1},    {"Block", 3, 2},
                      {"Script", 0, 1},     {"Breakpoint", 1, 1}, {"Map Local", 4, 2}};
    request.scriptNames = {"Add debug header"};
    request.mapRemoteDestinations = {"api.example.test/* \u2192 https://staging.example.test:8443"};
    request.localFilePaths = {"/home/someone/.ssh/id_ed25519"};
    request.unknownKinds = {"teapot_rules"};
    return request;
}

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        texts << label->text();
    }
    return texts;
}

TEST(RulePackImportConfirmation, ListsWhatWillBeReplacedWithBothOptInsOff) {
    RulePackImportConfirmation dialog(sampleRequest());
    dialog.show();
    const QStringList texts = labelTexts(dialog);
    for (const char* expected :
         {"Map Remote", "Rewrite", "Block", "Script", "Breakpoint", "Map Local", "4",
          "\u2022 Add debug header", "\u2022 api.example.test/* \u2192 https://staging.example.test:8443",
          "\u2022 /home/someone/.ssh/id_ed25519",
          "Left out: rules of kinds this version of Quenloft does not know", "\u2022 teapot_rules"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_EQ(dialog.enableScripts()->text(), "Enable scripts from this pack");
    EXPECT_EQ(dialog.serveLocalFiles()->text(), "Serve local files named by this pack");
    EXPECT_FALSE(dialog.enableScripts()->isChecked());
    EXPECT_FALSE(dialog.serveLocalFiles()->isChecked());
    EXPECT_FALSE(dialog.answer().enableScripts);
    EXPECT_FALSE(dialog.answer().serveLocalFiles);
}

TEST(RulePackImportConfirmation, ThePromptAnswersWithTheTicksOrNothingOnCancel) {
    struct Case {
        const char* name;
        bool tickScripts;
        bool tickFiles;
        bool replace; // else Cancel
        std::optional<RulePackConsentAnswer> expected;
    };
    const Case cases[] = {
        {"defaults", false, false, true, RulePackConsentAnswer{false, false}},
        {"scripts only", true, false, true, RulePackConsentAnswer{true, false}},
        {"both", true, true, true, RulePackConsentAnswer{true, true}},
        {"cancel", true, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        RulePackConsentPrompt prompt(&window);
        bool answered = false;
        std::optional<RulePackConsentAnswer> answer;
        prompt.ask(sampleRequest(), [&](std::optional<RulePackConsentAnswer> given) {
            answered = true;
            answer = given;
        });
        auto* dialog = window.findChild<RulePackImportConfirmation*>();
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(answered);
        dialog->enableScripts()->setChecked(c.tickScripts);
        dialog->serveLocalFiles()->setChecked(c.tickFiles);
        (c.replace ? dialog->replaceButton() : dialog->cancelButton())->click();
        ASSERT_TRUE(answered);
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (answer) {
            EXPECT_EQ(answer->enableScripts, c.expected->enableScripts);
            EXPECT_EQ(answer->serveLocalFiles, c.expected->serveLocalFiles);
        }
    }
}

} // namespace
