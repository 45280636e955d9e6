#pragma once
// The Qt widgets behind the controls. Private to the framework's own .cpp files.
#include <QWidget>

#include "vcl/controls.h"

class QPainter;

namespace vcl {

// Paints the part r of a surface (surface coordinates, clipped to it) at painter position
// (x + r.Left, y + r.Top), every pixel opaque.
void PaintSurface(QPainter& painter, int x, int y, const TSurface& surface, TRect r);

// The widget of a control: paints through the control; mouse events go on to the parent widget.
class ControlWidget : public QWidget {
 public:
  ControlWidget(TControl* control, QWidget* parent, Qt::WindowFlags flags = {});
  TControl* control() const { return control_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TControl* control_;
};

}  // namespace vcl
