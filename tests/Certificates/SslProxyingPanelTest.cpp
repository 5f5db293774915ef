#include "Certificates/SslMitmRulesManager.h"
#include "Certificates/Views/SslPatternAddSheet.h"
#include "Certificates/Views/SslPatternRow.h"
#include "Certificates/Views/SslProxyingMainPanelView.h"

#include "Certificates/Views/EaseInOut.h"

#include "FakeCore.h"
#include "FakePlatform.h"
#include "FinishAnimations.h"
#include "Platform/Json.h"
#include "TestSupport.h"
#include "Widgets/PillButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include "Widgets/ReadableColor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using Mode = SslMitmRulesManager::Mode;

namespace {

class SslProxyingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        rules().setMode(Mode::includeOnly);
        rules().setPatterns({});
        panel = std::make_unique<SslProxyingMainPanelView>(rules());
        panel->resize(760, 420);
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SslMitmRulesManager& rules() { return interception; }
    SslMitmRulesManager interception{testSettings()};

    QString text(const char* name) const {
        auto* label = panel->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    bool shown(const char* name) const {
        auto* widget = panel->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(panel.get());
    }
    SslPatternRow* row(int position) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto rows = panel->rows();
        return position < rows.size() ? rows.at(position) : nullptr;
    }
    void click(int position) const { QTest::mouseClick(row(position), Qt::LeftButton, {}, QPoint(4, 4)); }

    static QString lastPush() {
        const auto calls = FakeCore::instance().callsTo("ostrevo_set_ssl_mitm_rules");
        return calls.empty() ? QString() : QString::fromStdString(calls.back().args.at(0).value());
    }

    std::unique_ptr<SslProxyingMainPanelView> panel;
};

TEST_F(SslProxyingPanelTest, EmptyStateAndSummaryFollowTheMode) {
    EXPECT_TRUE(panel->isShowingEmptyState());
    EXPECT_EQ(text("sslPanelTitle"), "SSL Proxying");
    EXPECT_FALSE(shown("sslPanelSummary"));
    EXPECT_FALSE(shown("clearAllButton"));
    EXPECT_FALSE(shown("deleteSelectedButton"));
    EXPECT_EQ(text("sslEmptyTitle"), "No SSL proxy patterns");
    EXPECT_EQ(text("sslEmptyMessage"),
              QString::fromUtf8("Only matching hosts are decrypted; everything else stays "
                                "tunneled.\nAdd a pattern or right\u2011click traffic "
                                "\u2192 Enable SSL proxying."));
    EXPECT_EQ(text("sslEmptyTip"),
              QString::fromUtf8("Tip: change mode or edit the full list in Settings \u2192 SSL "
                                "proxying."));

    rules().setMode(Mode::allExceptPatterns);
    EXPECT_EQ(text("sslEmptyTitle"), "No tunnel exemptions");
    EXPECT_EQ(text("sslEmptyMessage"), "Matching hosts use TLS pass-through; all other HTTPS is decrypted.\n"
                                       "Add hosts you want to exclude from MITM.");

    rules().setPatterns({"a.com"});
    EXPECT_FALSE(panel->isShowingEmptyState());
    EXPECT_TRUE(shown("sslPanelSummary"));
    EXPECT_TRUE(shown("clearAllButton"));
    EXPECT_EQ(text("sslPanelSummary"),
              QString::fromUtf8("1 pattern, 1 active \u2014 TLS pass-through for matching hosts"));
    rules().setMode(Mode::includeOnly);
    rules().setPatterns({"a.com", "b.com"});
    EXPECT_EQ(text("sslPanelSummary"),
              QString::fromUtf8("2 patterns, 2 active \u2014 decrypt HTTPS when host matches"));
}

TEST_F(SslProxyingPanelTest, RowsShowBadgesPerModeAndSampleUrlOnlyWithoutStar) {
    rules().setPatterns({"api.example.com", "*.b.c", "a*c", " Https://x.y/path "});
    ASSERT_EQ(panel->rows().size(), 4);
    const struct {
        int position;
        const char* sample; // nullptr: none
    } samples[] = {
        {0, "https://api.example.com"}, {1, nullptr}, {2, nullptr}, {3, "https://Https://x.y/path"}};
    for (const auto& s : samples) {
        SslPatternRow* r = row(s.position);
        EXPECT_EQ(r->findChild<QLabel*>("patternText")->text(), rules().patterns().at(s.position));
        EXPECT_EQ(r->findChild<QLabel*>("tlsBadge")->text(), "TLS");
        EXPECT_EQ(r->findChild<QLabel*>("modeBadge")->text(), "MITM");
        if (s.sample) {
            ASSERT_NE(r->sampleUrlLabel(), nullptr) << s.position;
            EXPECT_EQ(r->sampleUrlLabel()->text(), s.sample);
            EXPECT_EQ(r->findChild<QLabel*>("sampleDot")->text(), QString::fromUtf8("\u00B7"));
        } else {
            EXPECT_EQ(r->sampleUrlLabel(), nullptr) << s.position;
            EXPECT_EQ(r->findChild<QLabel*>("sampleDot"), nullptr);
        }
    }
    rules().setMode(Mode::allExceptPatterns);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row(i)->findChild<QLabel*>("modeBadge")->text(), "PASS") << "all rows switch together";
    }
}

TEST_F(SslProxyingPanelTest, ClickTogglesSelectionAndTheDeleteButton) {
    rules().setPatterns({"a.com", "b.com"});
    click(0);
    EXPECT_EQ(panel->selectedPosition(), 0);
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_TRUE(shown("deleteSelectedButton"));
    click(1);
    EXPECT_EQ(panel->selectedPosition(), 1);
    EXPECT_FALSE(row(0)->isSelected());
    click(1);
    EXPECT_EQ(panel->selectedPosition(), std::nullopt);
    finishAnimations(panel.get());
    EXPECT_FALSE(shown("deleteSelectedButton"));

    click(0);
    finishAnimations(panel.get());
    panel->findChild<QPushButton*>("deleteSelectedButton")->click();
    EXPECT_EQ(rules().patterns(), QStringList{"b.com"});
    finishAnimations(panel.get());
    EXPECT_FALSE(shown("deleteSelectedButton"));
    EXPECT_EQ(lastPush(), R"({"mode":"include_only","patterns":["b.com"]})");
}

TEST_F(SslProxyingPanelTest, ClearAllEmptiesTheListAndTheSelection) {
    rules().setPatterns({"a.com", "b.com"});
    click(1);
    panel->findChild<QPushButton*>("clearAllButton")->click();
    EXPECT_TRUE(rules().patterns().isEmpty());
    EXPECT_TRUE(panel->isShowingEmptyState());
    finishAnimations(panel.get());
    EXPECT_FALSE(shown("deleteSelectedButton"));
    EXPECT_EQ(lastPush(), R"({"mode":"include_only","patterns":[]})");
}

TEST_F(SslProxyingPanelTest, DeleteButtonFadesAndScalesInAndOutWithTheSelection) {
    rules().setPatterns({"a.com", "b.com"});
    auto* trash = panel->findChild<PillButton*>("deleteSelectedButton");
    const int fullWidth = [&] {
        PillButton reference(QString(), PillButtonStyle::standard(PillButtonStyle::Role::destructive));
        reference.setSymbol(QStringLiteral("trash"));
        return reference.sizeHint().width();
    }();
    auto transition = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // finished ones go
        return panel->findChild<QVariantAnimation*>("headerTransition");
    };

    click(0);
    ASSERT_NE(transition(), nullptr);
    EXPECT_EQ(transition()->duration(), 180);
    EXPECT_EQ(transition()->easingCurve(), easeInOutCurve());
    EXPECT_TRUE(shown("deleteSelectedButton")) << "comes in from nothing, in place";
    EXPECT_EQ(trash->presence(), 0.0);
    transition()->setCurrentTime(90);
    EXPECT_GT(trash->presence(), 0.0);
    EXPECT_LT(trash->presence(), 1.0);
    EXPECT_LT(trash->sizeHint().width(), fullWidth) << "the header makes way gradually";
    finishAnimations(panel.get());
    EXPECT_EQ(trash->presence(), 1.0);
    EXPECT_EQ(trash->sizeHint().width(), fullWidth);
    EXPECT_TRUE(noAnimationRunning(panel.get()));

    // Moving the selection keeps the button where it is.
    click(1);
    EXPECT_EQ(transition(), nullptr);
    EXPECT_EQ(trash->presence(), 1.0);
    finishAnimations(panel.get());

    // Deselected half-way through coming back, it turns round from where it got to.
    click(1);
    EXPECT_TRUE(shown("deleteSelectedButton")) << "fades out before it goes";
    finishAnimations(panel.get());
    EXPECT_FALSE(shown("deleteSelectedButton"));
    click(1);
    transition()->setCurrentTime(90);
    const qreal halfWay = trash->presence();
    click(1);
    ASSERT_NE(transition(), nullptr);
    EXPECT_EQ(transition()->startValue().toReal(), halfWay);
    EXPECT_EQ(transition()->endValue().toReal(), 0.0);
    finishAnimations(panel.get());
    EXPECT_FALSE(shown("deleteSelectedButton"));
    EXPECT_EQ(trash->presence(), 0.0);
    EXPECT_TRUE(noAnimationRunning(panel.get()));
}

TEST_F(SslProxyingPanelTest, RowSelectionBlendsItsFillOutlineAndRemoveButton) {
    rules().setPatterns({"a.com", "b.com"});
    SslPatternRow* r = row(0);
    const QColor accent = r->palette().color(QPalette::Highlight);
    const QColor restingFill = row(1)->fillColor();
    const QColor restingOutline = row(1)->outlineColor();
    const qreal restingRemove = r->removeButton()->property("iconOpacity").toReal();
    auto transition = [&] { return r->findChild<QVariantAnimation*>("selectionTransition"); };

    click(0);
    ASSERT_NE(transition(), nullptr);
    EXPECT_EQ(transition()->duration(), 150);
    EXPECT_EQ(transition()->easingCurve(), easeInOutCurve());
    EXPECT_TRUE(r->isSelected()) << "the selection itself is at once";
    transition()->setCurrentTime(0);
    EXPECT_EQ(r->fillColor(), restingFill);
    transition()->setCurrentTime(75);
    EXPECT_GT(r->fillColor().alphaF(), restingFill.alphaF());
    EXPECT_LT(r->fillColor().alphaF(), 0.10);
    finishAnimations(panel.get());
    const struct {
        QColor shown;
        qreal alpha;
    } ends[] = {{r->fillColor(), 0.10}, {r->outlineColor(), 0.30}};
    for (const auto& end : ends) {
        EXPECT_EQ(end.shown.rgb(), accent.rgb());
        EXPECT_NEAR(end.shown.alphaF(), end.alpha, 0.005);
    }
    EXPECT_NEAR(r->removeButton()->property("iconOpacity").toReal(), 1.0, 1e-9);

    click(0);
    finishAnimations(panel.get());
    EXPECT_EQ(r->fillColor().rgba(), restingFill.rgba());
    EXPECT_EQ(r->outlineColor().rgba(), restingOutline.rgba());
    EXPECT_NEAR(r->removeButton()->property("iconOpacity").toReal(), restingRemove, 1e-9);
    EXPECT_TRUE(noAnimationRunning(panel.get()));
}

TEST_F(SslProxyingPanelTest, AHiddenPanelChangesWithoutAnimating) {
    rules().setPatterns({"a.com"});
    panel->hide();
    panel->toggleSelection(0);
    EXPECT_TRUE(panel->findChildren<QAbstractAnimation*>().isEmpty());
    EXPECT_EQ(panel->findChild<PillButton*>("deleteSelectedButton")->presence(), 1.0);
    EXPECT_NEAR(row(0)->fillColor().alphaF(), 0.10, 0.005);
    panel->show();
    EXPECT_TRUE(shown("deleteSelectedButton"));
}

TEST_F(SslProxyingPanelTest, EqualPatternsAreSelectedAndRemovedOneAtATime) {
    rules().setPatterns({"dup.com", "x.com", "dup.com"});
    ASSERT_EQ(panel->rows().size(), 3);
    click(2);
    EXPECT_TRUE(row(2)->isSelected());
    EXPECT_FALSE(row(0)->isSelected()) << "the equal row elsewhere is not selected";

    row(2)->removeButton()->click();
    EXPECT_EQ(rules().patterns(), (QStringList{"dup.com", "x.com"}));
    EXPECT_EQ(panel->selectedPosition(), std::nullopt);
    ASSERT_EQ(panel->rows().size(), 2);

    row(0)->activeSwitch()->setChecked(false);
    EXPECT_EQ(rules().patterns(), QStringList{"x.com"});
    EXPECT_EQ(lastPush(), R"({"mode":"include_only","patterns":["x.com"]})");
}

TEST_F(SslProxyingPanelTest, ContextMenuCopiesAndRemovesThePattern) {
    rules().setPatterns({"  Keep.Case.com", "b.com"});
    std::unique_ptr<QMenu> menu(row(0)->makeContextMenu(nullptr));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), "Copy Pattern");
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_EQ(actions.at(2)->text(), "Remove Pattern");
    QGuiApplication::clipboard()->setText("old");
    actions.at(0)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "  Keep.Case.com");

    actions.at(2)->trigger();
    EXPECT_EQ(rules().patterns(), QStringList{"b.com"});
}

TEST_F(SslProxyingPanelTest, AddSheetExplainsTheModeAndAddsTheTrimmedPattern) {
    rules().setPatterns({"a.com"});
    panel->findChild<QPushButton*>("addRuleButton")->click();
    SslPatternAddSheet* sheet = panel->addSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("explanation")->text(),
              QString::fromUtf8("Hosts that match are decrypted. Wildcards supported."));
    EXPECT_TRUE(sheet->field()->placeholderText().startsWith("e.g. "));
    EXPECT_TRUE(sheet->field()->placeholderText().contains(" or *."));

    QTest::keyClicks(sheet->field(), "   ");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return does nothing while the text is blank";
    EXPECT_EQ(rules().patterns(), QStringList{"a.com"});

    QTest::keyClicks(sheet->field(), "Api.B.com  ");
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(rules().patterns(), (QStringList{"a.com", "Api.B.com"})) << "appended as the last row";
    EXPECT_TRUE(waitUntil([&] { return panel->addSheet() == nullptr; }));
    EXPECT_EQ(row(1)->pattern(), "Api.B.com");

    rules().setMode(Mode::allExceptPatterns);
    panel->findChild<QPushButton*>("emptyAddRuleButton")->click();
    ASSERT_NE(panel->addSheet(), nullptr);
    EXPECT_TRUE(panel->addSheet()->field()->text().isEmpty()) << "each opening starts empty";
    EXPECT_EQ(panel->addSheet()->findChild<QLabel*>("explanation")->text(),
              "Hosts that match are tunneled (not decrypted). Wildcards supported.");
    QTest::keyClicks(panel->addSheet()->field(), "z.com");
    QTest::keyClick(panel->addSheet()->field(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return panel->addSheet() == nullptr; }));
    EXPECT_EQ(rules().patterns(), (QStringList{"a.com", "Api.B.com"}));
}

TEST(SslPatternAddSheetTest, HandsTheTextOverExactlyAsTyped) {
    QStringList added;
    SslPatternAddSheet sheet(Mode::includeOnly, [&](const QString& text) { added.append(text); });
    sheet.show();
    sheet.field()->setText("  https://host.example/path \t");
    sheet.addButton()->click();
    EXPECT_EQ(added, QStringList{"  https://host.example/path \t"});
    EXPECT_TRUE(sheet.field()->text().isEmpty());
    EXPECT_FALSE(sheet.isVisible());
}

// The leftmost and rightmost columns holding text drawn in a field, its frame left out.
std::pair<int, int> sampleInkColumns(QLineEdit& field) {
    const QImage image = field.grab().toImage().scaled(field.size());
    const int background = field.palette().color(QPalette::Base).lightness();
    int first = -1;
    int last = -1;
    for (int x = 4; x < image.width() - 4; ++x) {
        for (int y = 4; y < image.height() - 4; ++y) {
            if (std::abs(QColor(image.pixel(x, y)).lightness() - background) > 60) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// The field's sample is drawn whole, as it is in a field with all the room it could want.
TEST(SslPatternAddSheetTest, ShowsItsWholeSample) {
    SslPatternAddSheet sheet(Mode::includeOnly, [](const QString&) {});
    sheet.show();
    QApplication::processEvents();
    sheet.field()->clearFocus();
    QLineEdit roomy;
    roomy.setFont(sheet.field()->font());
    roomy.setPlaceholderText(sheet.field()->placeholderText());
    roomy.resize(2000, sheet.field()->height());
    const auto [shownFirst, shownLast] = sampleInkColumns(*sheet.field());
    const auto [wholeFirst, wholeLast] = sampleInkColumns(roomy);
    ASSERT_GE(wholeFirst, 0);
    EXPECT_EQ(shownLast - shownFirst, wholeLast - wholeFirst) << "the sample is not cut";
}

TEST_F(SslProxyingPanelTest, HeaderShowsTheErrorWhileTheCoreHoldsOtherRules) {
    EXPECT_FALSE(shown("sslPanelError"));
    FakeCore::instance().queueStatus("ostrevo_set_ssl_mitm_rules", -1);
    FakeCore::instance().queueReply("ostrevo_get_ssl_mitm_rules", std::nullopt);
    rules().addPattern("a.com");
    EXPECT_TRUE(shown("sslPanelError"));
    EXPECT_EQ(text("sslPanelError"), "Interception rules were not applied by the proxy.");
    rules().addPattern("b.com");
    EXPECT_FALSE(shown("sslPanelError"));
}

// A 900-point window leaves the panel about this wide once the rail and a side pane take their share.
TEST_F(SslProxyingPanelTest, HeaderButtonsStayWholeInANarrowPanel) {
    constexpr int narrow = 520;
    for (const Mode mode : SslMitmRulesManager::allModes) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(mode == Mode::includeOnly ? "include" : "exclude") +
                         (failing ? ", error shown" : ""));
            rules().setMode(mode);
            rules().setPatterns({});
            rules().addPattern("api.example.com");
            click(0);
            if (failing) {
                FakeCore::instance().queueStatus("ostrevo_set_ssl_mitm_rules", -1);
                FakeCore::instance().queueReply("ostrevo_get_ssl_mitm_rules", std::nullopt);
                rules().addPattern("b.example.com");
            }
            finishAnimations(panel.get());
            ASSERT_EQ(shown("sslPanelError"), failing);
            panel->resize(narrow, 420);
            QCoreApplication::processEvents();
            EXPECT_LE(panel->minimumSizeHint().width(), narrow);
            EXPECT_EQ(panel->width(), narrow);
            for (const char* name : {"clearAllButton", "addRuleButton", "deleteSelectedButton"}) {
                auto* button = panel->findChild<QPushButton*>(QString::fromLatin1(name));
                ASSERT_TRUE(button && button->isVisibleTo(panel.get())) << name;
                const QRect inPanel(button->mapTo(panel.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(panel->rect().contains(inPanel)) << name;
                EXPECT_GE(button->width(), button->sizeHint().width()) << name;
            }
            panel->findChild<QPushButton*>("clearAllButton")->click(); // drops the selection too
            panel->resize(760, 420);
        }
    }
}

// The panel's buttons: red on pale red for the destructive ones, white on the accent colour for Add Rule.
TEST(SslProxyingPillButtonTest, DestructiveAccentAndPlainLooks) {
    SslMitmRulesManager rules{testSettings()};
    SslProxyingMainPanelView panel(rules);
    const QPalette palette = panel.palette();
    auto style = [&](const char* name) {
        return panel.findChild<PillButton*>(QString::fromLatin1(name))->buttonStyle();
    };
    for (const char* destructive : {"clearAllButton", "deleteSelectedButton"}) {
        // The red's hue, in the shade that reads as body text on its own tint.
        const QColor label = style(destructive).labelColor(palette);
        EXPECT_NEAR(label.hslHue(), QColor(255, 59, 48).hslHue(), 3) << destructive;
        EXPECT_GE(
            ReadableColor::contrast(label, ReadableColor::over(style(destructive).fillColor(palette, false),
                                                               palette.color(QPalette::Window))),
            4.5)
            << destructive;
        EXPECT_NEAR(style(destructive).fillColor(palette, false).alphaF(), 0.12, 0.01) << destructive;
    }
    EXPECT_EQ(style("addRuleButton").labelColor(palette), QColor(Qt::white));
    EXPECT_EQ(style("addRuleButton").fillColor(palette, false), palette.color(QPalette::Highlight));
    EXPECT_NEAR(PillButtonStyle::standard(PillButtonStyle::Role::plain).fillColor(palette, false).alphaF(),
                0.08, 0.01);
    EXPECT_EQ(style("addRuleButton").opacity(true, true), 0.75) << "75% opaque while pressed";
}

} // namespace
