#pragma once
// The settings dialog on the main window of the camera views' rig: n camera views on simulated
// cameras (the scenario's cameras in order), the shared boxes the dialog asks through, and the
// dialog itself as the main window's paraWidget. The main window is shown (offscreen), so the
// dialog's controls are really visible or hidden.
#include "settings/wizardparawidget.h"
#include "viewrig.h"

#include <QSet>

class ChooseBox;
class PasswordBox;

class SettingsTest : public ViewTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the views of `cameras` (numCamera of them) and then the dialog, with the live set's
    // system function as it stands now.
    void buildWith(const QJsonArray& cameras);
    void buildCameras(int n) { buildWith(cameraList(n)); }
    static QJsonArray cameraList(int n, const QJsonObject& first = {});
    // The dialog again, e.g. after a change of the live system function or the language.
    void rebuildDialog();
    // Opens the dialog as the operator does: the main window's settings entry.
    void open();
    // The dialog (built or built again) for the running system function `func`, the edit copy
    // taken from the live set, shown at the factory level.
    void showForFunction(int func);
    // Object names of the dialog's own controls now visible.
    QSet<QString> visibleNames() const;
    // The dialog's own controls (its direct children, or on a smaller screen those of its page's
    // halves), named.
    QList<QWidget*> dialogControls() const;
    QWidget* named(const QString& name) const;

    WizardParaWidget* dialog = nullptr;
    int savedNumCamera = 0;
    int savedLanguage = 0;
};
