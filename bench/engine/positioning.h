#pragma once
// Positioning (rotation ranges 0, 30 and 180) and ROI generation of the engine beside a bare
// OpenCV template search over the same turns.
void benchPositioning(int iterations);
void benchGenRoi(int iterations);
