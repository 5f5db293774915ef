#pragma once

class PanelRegistry;
class RewriteBlockServices;

// The Rewrite and Block List rail panels and the traffic row's rewrite and block editors.
void registerRewriteBlock(PanelRegistry& panels, RewriteBlockServices& services);
