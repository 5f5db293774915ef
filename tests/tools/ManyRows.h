#pragma once

class AppServices;

// Fills every rule store the main window's rail panels show (rewrite, block, scripts, breakpoints, mocks,
// SSL proxying) with count rules of long names and patterns, one of each kind without a name, so a
// screenshot shows how long lists and long texts look.
void fillRuleStoresWithManyRules(AppServices& app, int count);
