#pragma once

#include <memory>

class BlockListManager;
class EditorRouter;
class RewriteRulesManager;

// The rewrite and block list area's long-lived services: the two rule sets, each made on first use (that
// reads its file and applies it to the core), and the editors their traffic row items register with. Main
// thread.
class RewriteBlockServices {
public:
    explicit RewriteBlockServices(EditorRouter& editors);
    ~RewriteBlockServices();
    RewriteBlockServices(const RewriteBlockServices&) = delete;
    RewriteBlockServices& operator=(const RewriteBlockServices&) = delete;

    EditorRouter& editors() const { return editors_; }
    RewriteRulesManager& rewrite();
    BlockListManager& block();

private:
    EditorRouter& editors_;
    std::unique_ptr<RewriteRulesManager> rewrite_;
    std::unique_ptr<BlockListManager> block_;
};
