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
