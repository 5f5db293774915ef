#include "Widgets/RuleBadges.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

TEST(RuleBadges, MethodColoursCompareUpperCased) {
    struct Case {
        const char* method;
        float r, g, b;
    };
    const Case cases[] = {
        {"GET", 0.33f, 0.72f, 0.44f},    {"post", 0.98f, 0.65f, 0.24f}, {"Put", 0.96f, 0.45f, 0.33f},
        {"pAtCh", 0.72f, 0.45f, 0.92f},  {"delete", 0.93f, 0.35f, 0.35f}, {"DeLeTe", 0.93f, 0.35f, 0.35f},
        {"OPTIONS", 0.55f, 0.58f, 0.65f}, {"", 0.55f, 0.58f, 0.65f},      {"GET ", 0.55f, 0.58f, 0.65f},
    };
    for (const auto& c : cases) {
        const QColor color = methodBadgeColor(QString::fromUtf8(c.method));
        EXPECT_EQ(color, QColor::fromRgbF(c.r, c.g, c.b)) << c.method;
        EXPECT_EQ(color.alpha(), 255) << c.method;
    }
}

TEST(RuleBadges, TintedBadgeShowsItsTextVerbatim) {
    std::unique_ptr<QLabel> badge(tintedBadge(QStringLiteral("<b>REQ</b>"), Qt::blue));
    EXPECT_EQ(badge->text(), QStringLiteral("<b>REQ</b>"));
    EXPECT_EQ(badge->textFormat(), Qt::PlainText);
    EXPECT_TRUE(badge->font().bold());
    EXPECT_EQ(badge->font().pointSizeF(), 9);
}
