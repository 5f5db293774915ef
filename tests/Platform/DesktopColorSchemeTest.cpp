#include "Platform/DesktopColorScheme.h"
#include "Widgets/SchemePalette.h"

#include "ManualScheduler.h"
#include "ThemePalettes.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

using Scheme = DesktopColorScheme::Scheme;

// What each source says, as the desktop would answer; none for a source that is not there.
struct Desktop {
    std::optional<uint> portal;
    std::optional<QString> gnome;
    std::optional<QByteArray> kdeGlobals;

    DesktopColorScheme::Sources sources() const {
        return {[this] { return portal; }, [this] { return gnome; }, [this] { return kdeGlobals; }};
    }
};

const QByteArray breezeDark =
    "[General]\nColorScheme=BreezeDark\n\n[Colors:Window]\nBackgroundNormal=32,35,38\n";
const QByteArray breezeLight =
    "[General]\nColorScheme=BreezeLight\n\n[Colors:Window]\nBackgroundNormal=239,240,241\n";

TEST(DesktopColorScheme, TheFirstSourceThatStatesAPreferenceDecides) {
    struct Case {
        const char* name;
        Desktop desktop;
        Scheme expected;
    };
    const QList<Case> cases = {
        {"portal dark over a light GNOME", {1u, "'default'", breezeLight}, Scheme::dark},
        {"portal light over a dark GNOME", {2u, "'prefer-dark'", std::nullopt}, Scheme::light},
        {"portal without a preference leaves it to GNOME", {0u, "'prefer-dark'", std::nullopt}, Scheme::dark},
        {"no portal, GNOME prefers dark", {std::nullopt, "'prefer-dark'", std::nullopt}, Scheme::dark},
        {"no portal, GNOME prefers light", {std::nullopt, "'prefer-light'", breezeDark}, Scheme::light},
        {"GNOME's default leaves it to KDE", {std::nullopt, "'default'", breezeDark}, Scheme::dark},
        {"KDE alone, dark window colours", {std::nullopt, std::nullopt, breezeDark}, Scheme::dark},
        {"KDE alone, light window colours", {std::nullopt, std::nullopt, breezeLight}, Scheme::light},
        {"KDE scheme named only",
         {std::nullopt, std::nullopt, "[General]\nColorScheme=Breeze Dark\n"},
         Scheme::dark},
        {"nothing there", {}, Scheme::noPreference},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopColorScheme::read(c.desktop.sources()), c.expected) << c.name;
    }
}

// The window switches as the desktop does, while it runs, and goes back to what Qt handed it when the
// preference goes.
TEST(DesktopColorScheme, TheApplicationPaletteFollowsThePreferenceLive) {
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(lightThemePalette()); // what Qt hands a GNOME desktop that prefers dark
    Desktop desktop;
    desktop.portal = 1u;
    ManualScheduler scheduler;
    {
        DesktopColorScheme scheme(desktop.sources(), scheduler);
        SchemePalette palette(scheme);
        scheme.refresh();
        scheduler.drain();
        EXPECT_EQ(scheme.scheme(), Scheme::dark);
        EXPECT_TRUE(SchemePalette::isDark(QApplication::palette()));

        desktop.portal = 2u;
        scheme.refresh();
        scheduler.drain();
        EXPECT_FALSE(SchemePalette::isDark(QApplication::palette()));

        desktop.portal = 1u;
        scheme.refresh();
        scheduler.drain();
        EXPECT_TRUE(SchemePalette::isDark(QApplication::palette()));

        desktop.portal = 0u;
        scheme.refresh();
        scheduler.drain();
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  lightThemePalette().color(QPalette::Window));
    }
    QApplication::setPalette(saved);
}

} // namespace
