#pragma once

#include <QColor>
#include <QString>

// The colour a traffic row paints its status with, from the entry's status colour name ("green", "blue",
// "orange", "red", "gray"/"grey"); any other name is gray.
QColor statusColor(const QString& name);
