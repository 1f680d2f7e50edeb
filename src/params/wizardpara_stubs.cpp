// Temporary bodies until the parameter store lands.
#include "params/wizardpara.h"

void WizardPara::LoadDatafromFile() {}
void WizardPara::SaveDatatoFile() {}
void WizardPara::SaveChkDBItem(const QString&) {}
void WizardPara::loadFrom(QSqlQuery&) {}
void WizardPara::saveTo(QSqlQuery&) {}
void WizardPara::deriveDetectTables() {}
void WizardPara::loadSignalNames() {}
void WizardPara::setBuiltinSignalNames() {}
// Hands back groupName as it stands; updateGroupName() has an empty body here, so calling it first
// leaves the result unchanged.
QString WizardPara::getCurGroupName() { return groupName; }
void WizardPara::updateGroupName() {}
void WizardPara::SaveAddFile() {}
void WizardPara::loadCpuInfo() {}
void WizardPara::applyCpuInfo(const QString&) {}
void WizardPara::loadConfigFromJson() {}
// Answers true whatever the object holds, since no member is read.
bool WizardPara::isSupportLCD() { return true; }
