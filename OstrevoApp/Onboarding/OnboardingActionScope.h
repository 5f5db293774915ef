#pragma once

#include <functional>

// Everything an action changes gets its reactions once the outermost action has finished.
class OnboardingActionScope {
public:
    OnboardingActionScope(int& depth, std::function<void()> flush);
    ~OnboardingActionScope();
    OnboardingActionScope(const OnboardingActionScope&) = delete;
    OnboardingActionScope& operator=(const OnboardingActionScope&) = delete;

private:
    int& depth_;
    std::function<void()> flush_;
};
