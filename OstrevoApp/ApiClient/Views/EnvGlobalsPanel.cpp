#include "ApiClient/Views/EnvGlobalsPanel.h"

#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/EnvBaseURLSection.h"
#include "ApiClient/Views/EnvVariableTable.h"

#include <QHBoxLayout>
#include <QLabel>

EnvGlobalsPanel::EnvGlobalsPanel(EnvironmentManager& environments, QWidget* parent)
    : QWidget(parent), environments_(environments) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 14, 56, 14);
    header->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Globals"));
    title->setFont(ApiClientStyle::font(16, QFont::DemiBold));
    header->addWidget(title);
    auto* note = new QLabel(QString::fromUtf8("Always merged into requests \u2014 useful for org-wide keys"));
    note->setFont(ApiClientStyle::font(11));
    note->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    header->addWidget(note);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    column->addWidget(line);

    EnvVariablesBinding binding{[this] { return environments_.globals(); },
                                [this](const QList<EnvVariable>& list) { environments_.setGlobals(list); }};
    const auto save = [this] { environments_.saveGlobals(); };
    baseURL_ = new EnvBaseURLSection(binding, save);
    auto* baseHost = new QVBoxLayout;
    baseHost->setContentsMargins(20, 12, 20, 12);
    baseHost->addWidget(baseURL_);
    column->addLayout(baseHost);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(20, 0, 20, 2);
    captionRow->addWidget(ApiClientStyle::envSectionCaption(QStringLiteral("OTHER VARIABLES"), 10, 0.6));
    captionRow->addStretch(1);
    column->addLayout(captionRow);
    table_ = new EnvVariableTable(binding, {EnvBaseURLSection::baseURLKey},
                                  QStringLiteral("Add global variable"), save);
    column->addWidget(table_, 1);
    connect(&environments_, &EnvironmentManager::globalsChanged, this, [this] {
        baseURL_->refresh();
        table_->refresh();
    });
}
