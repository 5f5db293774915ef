#include "Onboarding/OnboardingActionScope.h"

OnboardingActionScope::OnboardingActionScope(int& depth, std::function<void()> flush)
    : depth_(depth), flush_(std::move(flush)) {
    ++depth_;
}

OnboardingActionScope::~OnboardingActionScope() {
    if (--depth_ == 0) {
        ++depth_;
        flush_();
        --depth_;
    }
}
