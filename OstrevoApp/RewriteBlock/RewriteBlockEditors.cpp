#include "RewriteBlock/RewriteBlockEditors.h"

#include "Navigation/EditorRouter.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"

void registerRewriteBlockEditors(EditorRouter& router, RewriteRulesManager& rewrite, BlockListManager& block) {
    router.registerEditor(EditorKind::blockRule, [&block](const TrafficEntry& entry, QWidget* parent) {
        return new BlockRuleEditView(std::nullopt, QString(), entry.host, block, parent);
    });
    router.registerEditor(EditorKind::rewriteRule, [&rewrite](const TrafficEntry& entry, QWidget* parent) {
        // A CONNECT tunnel's method says nothing about the requests inside it.
        const QString& method = entry.request.method;
        const bool isConnect = method.toUpper() == QLatin1String("CONNECT");
        return new RewriteRuleEditView(
            RewriteRuleForm::prefilled(entry.host, isConnect ? std::nullopt : std::optional<QString>(method)),
            rewrite, parent);
    });
}
