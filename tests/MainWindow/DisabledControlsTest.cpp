#include "TextContrast.h"
#include "ThemePalettes.h"
#include "Widgets/AppStyle.h"
#include "Widgets/PillButton.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A switched-off button reads as off (fainter than it is when on) and can still be read: its label at 3 : 1
// or more on what is drawn behind it, for every role, in the light and the dark theme.
TEST(DisabledControls, ASwitchedOffPillReadsAsOffYetAtThreeToOne) {
    AppStyle::install();
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkThemePalette() : lightThemePalette());
        for (const auto role : {PillButtonStyle::Role::accent, PillButtonStyle::Role::plain,
                                PillButtonStyle::Role::destructive}) {
            QWidget window;
            window.setAutoFillBackground(true);
            auto* button = new PillButton(QStringLiteral("Add Rule"), role, &window);
            button->resize(button->sizeHint());
            window.resize(button->width() + 20, button->height() + 20);
            button->move(10, 10);
            const auto labelRatio = [&] {
                const QImage picture = window.grab().toImage();
                return TextContrast::coloursIn(picture, button->geometry().adjusted(4, 3, -4, -3)).ratio;
            };
            const double on = labelRatio();
            button->setEnabled(false);
            const double off = labelRatio();
            const std::string what = std::string(dark ? "dark " : "light ") + std::to_string(int(role));
            EXPECT_GE(off, 3.0) << what;
            EXPECT_LT(off, on) << what;
        }
    }
    QApplication::setPalette(saved);
}

// The stock push buttons the app style draws (a sheet's segments, a dialog's default button) switch off the
// same way: fainter than when on, the label still at 3 : 1 on what is behind it.
TEST(DisabledControls, AStockPushButtonSwitchedOffReadsAtThreeToOne) {
    AppStyle::install();
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkThemePalette() : lightThemePalette());
        for (const bool isDefault : {false, true}) {
            QWidget window;
            window.setAutoFillBackground(true);
            auto* button = new QPushButton(QStringLiteral("Add Rule"), &window);
            button->setDefault(isDefault);
            button->resize(button->sizeHint());
            window.resize(button->width() + 20, button->height() + 20);
            button->move(10, 10);
            const auto labelRatio = [&] {
                const QImage picture = window.grab().toImage();
                return TextContrast::coloursIn(picture, button->geometry().adjusted(4, 3, -4, -3)).ratio;
            };
            const double on = labelRatio();
            button->setEnabled(false);
            const double off = labelRatio();
            const std::string what =
                std::string(dark ? "dark" : "light") + (isDefault ? " default" : " plain");
            EXPECT_GE(off, 3.0) << what;
            EXPECT_LT(off, on) << what;
        }
    }
    QApplication::setPalette(saved);
}

} // namespace
