#pragma once

class QPushButton;

// The look of the Mocks panel's header buttons. destructive decides over accent.
struct MockPillButtonStyle {
    bool accent = false;
    bool destructive = false;

    void apply(QPushButton* button) const;
};
