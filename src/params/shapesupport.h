#pragma once
// Helpers shared by the three ROI shapes (ClustomRect, Circle, RePolygon).
#include <QPoint>
#include <cmath>
#include <cstring>
#include <type_traits>

class QPainter;

namespace shapes {

// Screen to image pixels: divide by the view's divisor and round to nearest, ties to even.
inline int toImage(int screen, float divisor) { return static_cast<int>(lrintf(screen / divisor)); }

// While a ZeroedMemory lives on a thread, the shapes it builds stand on memory known to hold
// only zero bytes (a fresh anonymous mapping): zeroFill leaves that memory as it is, so a shape
// writes only the bytes it sets apart from zero, and a page nothing sets is never touched.
class ZeroedMemory {
public:
    ZeroedMemory() { ++depth(); }
    ~ZeroedMemory() { --depth(); }
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;
    static bool active() { return depth() > 0; }

private:
    static int& depth()
    {
        static thread_local int d = 0;
        return d;
    }
};

// The shapes are compared and copied as raw memory by their owners: every byte, padding
// included, must be defined, so each constructor starts from an all-zero object.
template <typename T>
inline void zeroFill(T* object)
{
    static_assert(std::is_trivially_copyable_v<T>, "ROI shapes are copied as raw memory");
    if (!ZeroedMemory::active())
        std::memset(static_cast<void*>(object), 0, sizeof(T));
}

// A 20 x 20 handle square around (cx, cy): yellow when active, magenta otherwise, drawn with a
// copy of the painter's pen.
void drawHandle(QPainter& painter, int cx, int cy, bool active);

} // namespace shapes
