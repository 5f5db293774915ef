#pragma once

#include <QList>

class QWidget;

// The cross-fades (and rail headers' trash transitions) running under a widget, by duration in milliseconds, sorted; and a way to end them all now,
// as the clock would, so a test sees each one's end state without waiting.
QList<int> runningCrossFadeDurations(const QWidget* root);
bool crossFadesUseEaseInOut(const QWidget* root);
void finishCrossFades(QWidget* root);
// Every running one as the clock has it ms after it started: a frame in the middle of the change.
void setCrossFadesAt(QWidget* root, int ms);
int crossFadeLayerCount(const QWidget* root);
