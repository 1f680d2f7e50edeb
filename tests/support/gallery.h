#pragma once
// The gallery (mmtest::galleryDir()) is shared by parallel copies of a case: a screen that a test
// reads back is grabbed into its own folder, and only then kept in the gallery.
#include <QString>

namespace mmtest {

// Copies a screen grabbed into the test's own folder into the gallery as `fileName`.
void keepInGallery(const QString& png, const QString& fileName);

} // namespace mmtest
