#include "Sidebar/FilterManager.h"

#include "App/AppServices.h"
#include "FakePlatform.h"
#include "Sidebar/SidebarServices.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

class FilterManagerTestAccess {
public:
    static std::unique_ptr<FilterManager> create() {
        return std::unique_ptr<FilterManager>(new FilterManager());
    }
};

namespace {

TEST(FilterManagerTest, StartsWithAllAndNoAppGroupAndPublishesEveryAssignment) {
    auto manager = FilterManagerTestAccess::create();
    EXPECT_EQ(manager->filterType(), FilterManager::FilterType::all);
    EXPECT_FALSE(manager->appGroupFilter());

    QSignalSpy typeSpy(manager.get(), &FilterManager::filterTypeChanged);
    QSignalSpy groupSpy(manager.get(), &FilterManager::appGroupFilterChanged);
    manager->setFilterType(FilterManager::FilterType::graphQL);
    manager->setFilterType(FilterManager::FilterType::graphQL);
    manager->setAppGroupFilter(AppGroupFilter{QStringLiteral("Safari"), std::nullopt});
    manager->setAppGroupFilter(AppGroupFilter{QStringLiteral("Safari"), std::nullopt});
    EXPECT_EQ(typeSpy.count(), 2);
    EXPECT_EQ(groupSpy.count(), 2);
    EXPECT_EQ(manager->filterType(), FilterManager::FilterType::graphQL);
    EXPECT_EQ(manager->appGroupFilter()->appName, QStringLiteral("Safari"));

    manager->setAppGroupFilter(std::nullopt);
    EXPECT_FALSE(manager->appGroupFilter());
    AppServices app{fakePlatform()};
    EXPECT_EQ(&app.sidebar().filters(), &app.sidebar().filters()) << "the application has one filter";
}

TEST(FilterManagerTest, FilterTypeFromTitleMatchesExactly) {
    const struct {
        const char* text;
        std::optional<FilterManager::FilterType> type;
    } cases[] = {
        {"All", FilterManager::FilterType::all},
        {"REST API", FilterManager::FilterType::restAPI},
        {"GraphQL", FilterManager::FilterType::graphQL},
        {"Incomplete", FilterManager::FilterType::incomplete},
        {"Errors", FilterManager::FilterType::errors},
        {"rest api", std::nullopt},
        {"REST API ", std::nullopt},
        {"rest_api", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterManager::filterTypeFromRawValue(QString::fromLatin1(c.text)), c.type)
            << "'" << c.text << "'";
    }
}

TEST(AppGroupFilterTest, EqualityIsExactOnNameAndHost) {
    const AppGroupFilter app{QStringLiteral("Safari"), std::nullopt};
    EXPECT_EQ(app, (AppGroupFilter{QStringLiteral("Safari"), std::nullopt}));
    EXPECT_NE(app, (AppGroupFilter{QStringLiteral("Safari"), QStringLiteral("example.com")}));
    EXPECT_NE(app, (AppGroupFilter{QStringLiteral("safari"), std::nullopt}));
    EXPECT_NE((AppGroupFilter{QStringLiteral("Safari"), QStringLiteral("a.example")}),
              (AppGroupFilter{QStringLiteral("Safari"), QStringLiteral("b.example")}));
}

} // namespace
