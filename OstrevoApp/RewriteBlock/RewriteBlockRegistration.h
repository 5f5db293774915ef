#pragma once

class BlockListManager;
class EditorRouter;
class PanelRegistry;
class RewriteRulesManager;

// The Rewrite and Block List rail panels and the traffic row's rewrite and block editors.
void registerRewriteBlock(EditorRouter& editors, PanelRegistry& panels, RewriteRulesManager& rewrite,
                          BlockListManager& block);
