#pragma once
// The camera order on the real appliance, driven by touch: simulated cameras that each show a
// picture of their own grey level (so that a screenshot tells which camera stands at which
// position), and the camera order dialog reached through the side menu, the settings and their
// camera page. Each tap waits for the screen it asked for; the screens are kept in build/gallery
// under the prefix given.
#include "support/appliance.h"

#include <QImage>
#include <QString>
#include <functional>

namespace cameraorder {

class Rig {
public:
    Rig(mmtest::Appliance& app, int cameras, const QString& galleryPrefix);

    // Sets the scenario (before prepare()) and, after prepare(), lays the cameras' pictures.
    void setScenario();
    bool layPictures();

    // Grabs the screen until it shows what the step waits for; `screen` holds the last grab.
    bool waitFor(const QString& name, const std::function<bool(const QImage&)>& shows, int timeoutMs = 15000);
    // Which camera (0 ..) the cell of `position` shows on the last grab, -1 for none.
    int cameraAt(int position) const;
    // Every cell shows one of the cameras.
    bool everyCellLive(const QImage& s) const;

    // Side menu, settings, camera page, "reordering": the dialog is up.
    bool openDialog();
    // Position `position` gets the item `item` ("NO.item+1") of its choice list. A list opens on the
    // press of a tap; on a loaded machine the release can reach the list once it is shown and close
    // it again on the current item: the tap that opens it is made again then, at most three times.
    bool choose(int position, int item);
    // The dialog's Confirm.
    bool confirm();

    // The dialog (550 x 560, centred) and its choice rows.
    int left() const { return 1920 / 2 - 275; }
    int top() const { return 1080 / 2 - 280; }
    bool noListOpen(const QImage& s) const;

    QImage screen;

private:
    int cellGrey(const QImage& s, int position) const;
    int cameraOf(int grey) const;

    mmtest::Appliance& app_;
    int cameras_;
    QString prefix_;
};

} // namespace cameraorder
