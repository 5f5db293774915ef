// `ostrevo_screenshot --scripts DIR`: the Scripts panel, empty and with rules, and the rule sheet for each
// phase.
#include "ScreenshotModes.h"

#include "App/AppServices.h"
#include "FakePlatform.h"
#include "ScreenshotSupport.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "Scripts/Views/ScriptRuleEditView.h"
#include "Scripts/Views/ScriptRuleRow.h"
#include "Scripts/Views/ScriptsMainPanelView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdlib>

namespace {

bool save(QWidget& widget, const QString& dir, const QString& name) {
    widget.show();
    QApplication::processEvents();
    return widget.grab().save(QDir(dir).filePath(name));
}

ScriptRule sample(const QString& id, const QString& name, ScriptRule::AppliesTo phase,
                  std::optional<QString> method, const QString& pattern, bool enabled) {
    ScriptRule r;
    r.id = id;
    r.name = name;
    r.appliesTo = phase;
    r.method = std::move(method);
    r.urlPattern = pattern;
    r.isEnabled = enabled;
    r.scriptCode = ScriptRuleEditView::codeTemplate(phase);
    return r;
}

int render(const QString& dir) {
    QDir().mkpath(dir);
    AppServices app{fakePlatform()};
    app.initialise();
    ScriptRulesManager& store = app.scripts().rules();
    bool ok = true;
    store.replaceAllRules({});
    {
        ScriptsMainPanelView panel(store);
        panel.resize(820, 460);
        ok &= save(panel, dir, QStringLiteral("scripts-panel-empty.png"));
    }
    using Phase = ScriptRule::AppliesTo;
    store.replaceAllRules({
        sample("1", "Add auth header", Phase::request, QString("get"), "api.example.test/users", true),
        sample("2", "Inject debug flag", Phase::response, std::nullopt, "*", true),
        sample("3", "", Phase::both, QString("POST"),
               "https://very-long-host-name.example.test/api/v2/accounts/*/transactions?include=all", false),
    });
    {
        ScriptsMainPanelView panel(store);
        panel.resize(820, 460);
        panel.show();
        QApplication::processEvents();
        // The pointer over the first row shows its delete button.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(panel.rows().at(0), &enter);
        ok &= save(panel, dir, QStringLiteral("scripts-panel-rules.png"));
    }
    for (Phase phase : ScriptRule::allAppliesTo) {
        ScriptRuleEditView sheet(std::nullopt, store);
        sheet.appliesToChooser()->setCurrentText(ScriptRule::appliesToText(phase));
        const QString suffix = phase == Phase::request    ? QStringLiteral("request")
                               : phase == Phase::response ? QStringLiteral("response")
                                                          : QStringLiteral("both");
        ok &= save(sheet, dir, QStringLiteral("script-editor-new-%1.png").arg(suffix));
    }
    {
        ScriptRuleEditView sheet(store.rules().at(0), store);
        ok &= save(sheet, dir, QStringLiteral("script-editor-edit.png"));
    }
    {
        // Saving a script that does not compile keeps the sheet open with the reason.
        ScriptRule broken = sample("4", "Broken body rewrite", Phase::response, std::nullopt, "*", true);
        broken.scriptCode = "function modifyResponse(request, response) {\n    var json = JSON.parse(;\n"
                            "    return response;\n}";
        store.setRules(store.rules() << broken);
        ScriptRuleEditView sheet(broken, store);
        sheet.show();
        sheet.saveButton()->click();
        ok &= save(sheet, dir, QStringLiteral("script-editor-does-not-compile.png"));
    }
    {
        // A looping script stopped by the time limit, beside the one that does not compile.
        ScriptRule looping = sample("5", "Slow transform", Phase::response, std::nullopt, "*", true);
        looping.scriptCode = "function modifyResponse(request, response) { while (true) {} }";
        store.setRules(store.rules() << looping);
        store.setTimeLimit(std::chrono::milliseconds(20));
        std::free(store.runResponseScripts(
            R"({"url":"https://api.example.test/a","method":"GET","headers":{},"body":""})",
            R"({"statusCode":200,"headers":{},"body":""})"));
        ScriptsMainPanelView panel(store);
        panel.resize(820, 460);
        panel.show();
        for (int i = 0; i < 200 && panel.findChildren<QWidget*>("problemBadge").size() < 2; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ok &= save(panel, dir, QStringLiteral("scripts-panel-problems.png"));
        store.setTimeLimit(ScriptRulesManager::scriptTimeLimit);
    }
    store.replaceAllRules({});
    return ok ? 0 : 1;
}

static ScreenshotMode mode("--scripts", &render);

} // namespace
