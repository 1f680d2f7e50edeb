#pragma once
// Memory of the camera views' detection parameter sets. A set (CammerSingleton) is a fixed-size
// value of about 100 MB, nearly all of it zero bytes: the point lists of 800 polygons, most of
// them unused. A new set takes a mapping of its own in which only the pages that hold something
// other than zero bytes are ever written; the others stay untouched and read as zero. A view
// then keeps a few MB per set resident instead of 100 (eight cameras hold sixteen sets), until
// something writes the whole set.
class CammerSingleton;
class CammerWidget;

// A new set, as CammerSingleton(camera, owner) builds it; throws std::bad_alloc when there is no
// memory for it.
CammerSingleton* newParameterSet(int camera, CammerWidget* owner);
void deleteParameterSet(CammerSingleton* set);

// ---- stored content: what the parameter database keeps of a set ----
// Per detection the ROI count and the detection parameters; per ROI below the count its type,
// three parameters, shape kind, NG output and the shape of its kind (a rectangle's corners, a
// ring's centre and radii, a polygon's points and free-hand flag). Selection state, scales and
// the slots beyond the counts are no stored content.
//
// Copies the stored content of `from` into `to` with the shapes' derived members (image
// rectangles, scales), so that `to` inspects as `from` does; the selection of `to` stays. Only
// the points a polygon uses are copied: a set is never written in whole.
void copyStoredContent(CammerSingleton& to, const CammerSingleton& from);
// True when the stored content of the two sets is equal.
bool sameStoredContent(const CammerSingleton& a, const CammerSingleton& b);
// True when ROI j of detection d has the same shape of kind `kind` in both sets (stored members).
bool sameStoredShape(const CammerSingleton& a, const CammerSingleton& b, int d, int j, int kind);
