#pragma once

class BlockListManager;
class EditorRouter;
class RewriteRulesManager;

// The traffic row's "Block this Request…" and "Rewrite this Request…" editors, prefilled with the
// exchange's host.
void registerRewriteBlockEditors(EditorRouter& router, RewriteRulesManager& rewrite, BlockListManager& block);
