#pragma once

class QFrame;
class QWidget;

// The faint one-pixel line under a sheet's or panel's title, drawn in the text colour of the parent's palette
// at a low opacity, so it stays a light rule on a light window and a dark one on a dark window.
QFrame* hairlineRule(QWidget* parent);
