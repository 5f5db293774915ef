#pragma once

#include <QWidget>

class EnvBaseURLSection;
class EnvVariableTable;
class EnvironmentManager;

// The global variables in the environment editor: edited in place in the manager, saved after every change.
class EnvGlobalsPanel : public QWidget {
    Q_OBJECT

public:
    explicit EnvGlobalsPanel(EnvironmentManager& environments, QWidget* parent = nullptr);

    EnvBaseURLSection* baseURLSection() const { return baseURL_; }
    EnvVariableTable* table() const { return table_; }

private:
    EnvironmentManager& environments_;
    EnvBaseURLSection* baseURL_ = nullptr;
    EnvVariableTable* table_ = nullptr;
};
