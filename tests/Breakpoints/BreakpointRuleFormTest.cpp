#include "Breakpoints/BreakpointRuleForm.h"

#include <gtest/gtest.h>

using Preset = BreakpointRuleForm::Preset;

namespace {

BreakpointRule storedRule(bool onRequest, bool onResponse) {
    BreakpointRule rule;
    rule.id = "RULE-1";
    rule.name = "Stored";
    rule.isEnabled = false;
    rule.breakOnRequest = onRequest;
    rule.breakOnResponse = onResponse;
    rule.conditions.urlPattern = "https://api.example.test/*";
    rule.conditions.statusCode = 404;
    return rule;
}

} // namespace

TEST(BreakpointRuleForm, NewAndEditedRulesStartFromTheirValues) {
    const BreakpointRuleForm fresh;
    EXPECT_EQ(fresh.title(), "Add Breakpoint Rule");
    EXPECT_EQ(fresh.preset(), Preset::requestOnly);
    EXPECT_TRUE(fresh.isEnabled);
    EXPECT_TRUE(fresh.breakOnRequest());
    EXPECT_FALSE(fresh.breakOnResponse());
    for (const QString& field :
         {fresh.name, fresh.urlPattern, fresh.method, fresh.host, fresh.statusCode, fresh.bodyPattern}) {
        EXPECT_TRUE(field.isEmpty());
    }
    EXPECT_FALSE(fresh.canSave()) << "an empty name";

    const BreakpointRuleForm edited(storedRule(true, true));
    EXPECT_EQ(edited.title(), "Edit Breakpoint Rule");
    EXPECT_EQ(edited.name, "Stored");
    EXPECT_FALSE(edited.isEnabled);
    EXPECT_EQ(edited.urlPattern, "https://api.example.test/*");
    EXPECT_EQ(edited.statusCode, "404");
    EXPECT_EQ(edited.preset(), Preset::requestAndResponse);
}

TEST(BreakpointRuleForm, PresetAndTogglesKeepOneStageOn) {
    BreakpointRuleForm neither(storedRule(false, false));
    EXPECT_EQ(neither.preset(), Preset::requestAndResponse);
    EXPECT_FALSE(neither.canSave()) << "no stage";
    neither.setBreakOnResponse(true);
    EXPECT_TRUE(neither.canSave());
    EXPECT_EQ(neither.preset(), Preset::responseOnly);

    BreakpointRuleForm form;
    form.name = "x";
    form.setPreset(Preset::responseOnly);
    EXPECT_FALSE(form.breakOnRequest());
    EXPECT_TRUE(form.breakOnResponse());
    form.setBreakOnResponse(false);
    EXPECT_TRUE(form.breakOnRequest()) << "switching the last stage off turns the other on";
    EXPECT_FALSE(form.breakOnResponse());
    form.setBreakOnRequest(false);
    EXPECT_TRUE(form.breakOnResponse());
    form.setBreakOnRequest(true);
    EXPECT_TRUE(form.breakOnResponse()) << "switching on changes nothing else";
    EXPECT_EQ(form.preset(), Preset::requestAndResponse);
    form.setPreset(Preset::requestOnly);
    EXPECT_EQ(form.preset(), Preset::requestOnly);
    EXPECT_EQ(BreakpointRuleForm::presetLabel(Preset::requestAndResponse), "Request & response");
}

TEST(BreakpointRuleForm, SavedConditionsAndStatusCodeGating) {
    struct Case {
        const char* statusText;
        bool canSave;
        std::optional<qint64> code;
    };
    const Case cases[] = {
        {"", true, std::nullopt},
        {"200", true, 200},
        {" 404 ", true, std::nullopt},
        {" 200", true, std::nullopt},
        {"200 ", true, std::nullopt},
        {"   ", true, std::nullopt},
        {" 2OO", false, std::nullopt},
        {"abc", false, std::nullopt},
        {"20a", false, std::nullopt},
        {"-200", false, std::nullopt},
        {"99", false, std::nullopt},
        {"1000", false, std::nullopt},
        {"99999999999999999999", false, std::nullopt},
    };
    for (const Case& c : cases) {
        BreakpointRuleForm form;
        form.name = "   ";
        form.statusCode = c.statusText;
        EXPECT_EQ(form.canSave(), c.canSave) << c.statusText;
        EXPECT_EQ(form.statusCodeHint().isEmpty(), c.canSave) << c.statusText;
        if (c.canSave) {
            EXPECT_EQ(form.rule("NEW").conditions.statusCode, c.code) << c.statusText;
        }
    }

    BreakpointRuleForm form;
    form.name = "  spaced name ";
    form.urlPattern = " https://a.example.test/x ";
    form.method = " post";
    form.host = "";
    form.bodyPattern = "  \"operationName\":\"Q\"\n";
    const BreakpointRule rule = form.rule("NEW-ID");
    EXPECT_EQ(rule.id, "NEW-ID");
    EXPECT_EQ(rule.name, "  spaced name ");
    EXPECT_EQ(rule.conditions.urlPattern, " https://a.example.test/x ");
    EXPECT_EQ(rule.conditions.method, " post");
    EXPECT_EQ(rule.conditions.host, std::nullopt);
    EXPECT_EQ(rule.conditions.bodyPattern, "\"operationName\":\"Q\"");
    form.bodyPattern = " \n ";
    EXPECT_EQ(form.rule("X").conditions.bodyPattern, std::nullopt);

    const BreakpointRuleForm edited(storedRule(true, false));
    EXPECT_EQ(edited.rule("IGNORED").id, "RULE-1") << "an edited rule keeps its id";
}
