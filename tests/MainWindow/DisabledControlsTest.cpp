#include "TextContrast.h"
#include "ThemePalettes.h"
#include "Widgets/AppStyle.h"
#include "Widgets/PillButton.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTabBar>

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

// Combo boxes and tab segments the app style draws switch off as push buttons do: fainter than when on, yet
// every label (the chosen segment's included) at 3 : 1 on what is behind it.
TEST(DisabledControls, StockComboBoxesAndSegmentsSwitchedOffReadAtThreeToOne) {
    AppStyle::install();
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkThemePalette() : lightThemePalette());
        QWidget window;
        window.setAutoFillBackground(true);
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("Request"), QStringLiteral("Response")});
        combo->resize(combo->sizeHint());
        combo->move(10, 10);
        auto* tabs = new QTabBar(&window);
        tabs->addTab(QStringLiteral("Header"));
        tabs->addTab(QStringLiteral("Body"));
        tabs->resize(tabs->sizeHint());
        tabs->move(10, combo->geometry().bottom() + 10);
        window.resize(std::max(combo->width(), tabs->width()) + 20, tabs->geometry().bottom() + 10);
        struct Label {
            const char* what;
            QRect rect;
        };
        const QRect comboText = combo->geometry().adjusted(4, 3, -24, -3);
        const Label labels[] = {
            {"combo box", comboText},
            {"chosen segment", tabs->tabRect(0).translated(tabs->pos()).adjusted(4, 4, -4, -4)},
            {"other segment", tabs->tabRect(1).translated(tabs->pos()).adjusted(4, 4, -4, -4)}};
        const auto ratios = [&] {
            const QImage picture = window.grab().toImage();
            QList<double> out;
            for (const Label& label : labels) {
                out << TextContrast::coloursIn(picture, label.rect).ratio;
            }
            return out;
        };
        const QList<double> on = ratios();
        combo->setEnabled(false);
        tabs->setEnabled(false);
        const QList<double> off = ratios();
        for (qsizetype i = 0; i < on.size(); ++i) {
            const std::string what = std::string(dark ? "dark " : "light ") + labels[i].what;
            EXPECT_GE(off[i], 3.0) << what;
            EXPECT_LT(off[i], on[i]) << what;
        }
    }
    QApplication::setPalette(saved);
}
