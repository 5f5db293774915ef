#pragma once

class AppServices;

// Fills every rule store the main window's rail panels show (rewrite, block, scripts, breakpoints, mocks,
// SSL proxying) with count rules of long names and patterns, one of each kind without a name, so a
// screenshot shows how long lists and long texts look.
void fillRuleStoresWithManyRules(AppServices& app, int count);

// Makes the API client's saved requests (count requests in folders of many) and the session library (count
// saved sessions) what the app reads when it starts, so those panels show long lists too. Call it before the
// app's services are made.
void fillStartupStoresWithManyItems(int count);
