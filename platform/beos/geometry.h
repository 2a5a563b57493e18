// Points and rectangles of the screen coordinate system (32-bit floats).
#pragma once

class BPoint {
public:
  float x = 0, y = 0;
  BPoint() = default;
  BPoint(float x_, float y_) : x(x_), y(y_) {}
  BPoint operator-(const BPoint &o) const { return BPoint(x - o.x, y - o.y); }
  BPoint operator+(const BPoint &o) const { return BPoint(x + o.x, y + o.y); }
  bool operator==(const BPoint &o) const { return x == o.x && y == o.y; }
  bool operator!=(const BPoint &o) const { return !(*this == o); }
};

// Edges are inclusive: a 1024 x 768 screen is (0, 0) to (1023, 767).
class BRect {
public:
  float left = 0, top = 0, right = -1, bottom = -1;
  BRect() = default;
  BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
};
