#include "ScreenshotModes.h"

#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockListMainPanelView.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/BodyChangeEditor.h"
#include "RewriteBlock/Views/HeaderPairListEditor.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "RewriteBlock/Views/RewriteRulesMainPanelView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void settleEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QList<BlockRule> sampleBlockRules() {
    BlockRule ads{
        "B1", "Ads", true, "*.ads.example.test", std::nullopt, BlockRule::BlockAction::networkError()};
    BlockRule login{"B2",
                    "Login throttle",
                    true,
                    "api.example.test/v1/login",
                    QString("post"),
                    BlockRule::BlockAction::statusCode(403)};
    BlockRule off{"B3", "", false, "", std::nullopt, BlockRule::BlockAction::statusCode(503)};
    BlockRule longOne{
        "B4",           "Telemetry",
        true,           "telemetry.example.test/collect/v2/events/batch/upload/with/a/very/long/path/*",
        QString("GET"), BlockRule::BlockAction::networkError()};
    return {ads, login, off, longOne};
}

QList<RewriteRule> sampleRewriteRules() {
    RewriteRule auth;
    auth.id = "R1";
    auth.name = "Inject token";
    auth.urlPattern = "api.example.test/*";
    auth.method = "get";
    auth.request.replaceHeaders = {RewriteHeaderPair::make("Authorization", "Bearer test-token")};
    auth.response.removeHeaders = {"x-powered-by"};
    RewriteRule teapot;
    teapot.id = "R2";
    teapot.name = "Teapot";
    teapot.urlPattern = "*/brew";
    teapot.response.statusCode = 418;
    teapot.response.body = BodyReplace{BodyReplaceMode::replace, std::nullopt, "short and stout"};
    RewriteRule idle;
    idle.id = "R3";
    idle.isEnabled = false;
    return {auth, teapot, idle};
}

int render(const QString& folder) {
    QDir().mkpath(folder);
    QTemporaryDir data;
    BlockListManager blocks(QDir(data.path()).filePath("block_rules.json"));
    RewriteRulesManager rewrites(QDir(data.path()).filePath("rewrite_rules.json"));
    int failures = 0;
    auto save = [&](QWidget& widget, const QString& name) {
        settleEvents(300);
        const QString path = QDir(folder).filePath(name);
        if (widget.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            ++failures;
        }
    };

    BlockListMainPanelView blockPanel(blocks);
    blockPanel.resize(900, 460);
    blockPanel.show();
    save(blockPanel, QStringLiteral("block-panel-empty.png"));
    blocks.setRules(sampleBlockRules());
    blockPanel.toggleSelection(QStringLiteral("B2"));
    save(blockPanel, QStringLiteral("block-panel-rules.png"));

    RewriteRulesMainPanelView rewritePanel(rewrites);
    rewritePanel.resize(900, 460);
    rewritePanel.show();
    save(rewritePanel, QStringLiteral("rewrite-panel-empty.png"));
    rewrites.setRules(sampleRewriteRules());
    rewritePanel.toggleSelection(QStringLiteral("R1"));
    save(rewritePanel, QStringLiteral("rewrite-panel-rules.png"));

    BlockRuleEditView addBlock(std::nullopt, QString(), QStringLiteral("ads.example.test"), blocks);
    addBlock.show();
    save(addBlock, QStringLiteral("block-editor-add.png"));
    BlockRuleEditView editBlock(sampleBlockRules()[1], QStringLiteral("Login throttle"),
                                QStringLiteral("api.example.test/v1/login"), blocks);
    editBlock.show();
    save(editBlock, QStringLiteral("block-editor-edit.png"));

    RewriteRuleEditView editRewrite{RewriteRuleForm(sampleRewriteRules()[0]), rewrites};
    editRewrite.show();
    BodyChangeEditor* body = editRewrite.requestEditors().body;
    body->modifySwitch()->click();
    body->modeMenu()->setCurrentIndex(3);
    emit body->modeMenu()->activated(3);
    save(editRewrite, QStringLiteral("rewrite-editor-request.png"));
    editRewrite.selectTab(RewriteRuleEditView::RuleTab::response);
    save(editRewrite, QStringLiteral("rewrite-editor-response.png"));
    RewriteRuleEditView addRewrite(RewriteRuleForm(), rewrites);
    addRewrite.show();
    addRewrite.selectTab(RewriteRuleEditView::RuleTab::response);
    save(addRewrite, QStringLiteral("rewrite-editor-add-response.png"));
    return failures == 0 ? 0 : 1;
}

// The Block List and Rewrite Rules panels, empty and with rules, and both editors.
static ScreenshotMode mode("--rewrite-block", &render);

} // namespace
