#pragma once
// The readable list of what a confirmed settings change alters: the remarks of the operation-log
// row of kind "set". It starts with "Modify the system parameters" and adds one line per changed
// setting, in a fixed order, each built from the UI text table in the current language with the
// old value taken from the live set and the new one from the edit copy ("Use statistics", the
// switch the statistics page and its counting follow, comes after the password switches). Settings
// outside the list
// (the other delays and flags, saturation, noise, mirrors, the multi-detection tables, ...) are
// saved without a line.
#include <QString>

class WizardPara;

QString settingsChangeList(const WizardPara& live, const WizardPara& edit);
