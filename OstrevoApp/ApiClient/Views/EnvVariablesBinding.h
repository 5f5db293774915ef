#pragma once

#include "ApiClient/Model/EnvVariable.h"

#include <QList>

#include <functional>

// A list of variables someone else owns: an environment's working copy or the global variables.
struct EnvVariablesBinding {
    std::function<QList<EnvVariable>()> read;
    std::function<void(const QList<EnvVariable>&)> write;
};
