// Screen transitions: curtains and blinds on the form, the shrinking and enlarging kinds in the
// back buffer, the dissolve to black through the dither patterns. Every frame is shown for about
// 1/60 s inside the call; nothing else of the game runs meanwhile.
#include <algorithm>
#include <cstdint>

#include "game/tuvane_u1.h"
#include "vcl/blocking_wait.h"
#include "vcl/clock.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr int kViewWidth = 640;
constexpr int kViewHeight = 448;
constexpr int64_t kFramesPerSecond = 60;

// Holds each frame until its 1/60 s is over, counted from the first frame, so that drawing time is
// not added to the hold. A frame that comes late is shown at once, and the count starts again
// from it.
class FramePacer {
 public:
  FramePacer() : start_(CurrentClock().Milliseconds()) {}
  void show() {
    ++frames_;
    const int64_t now = CurrentClock().Milliseconds();
    int64_t due = start_ + frames_ * 1000 / kFramesPerSecond;
    if (due < now) {
      start_ = now - frames_ * 1000 / kFramesPerSecond;
      due = now;
    }
    HoldFor(static_cast<uint32_t>(due - now));
  }

 private:
  int64_t start_;
  int64_t frames_ = 0;
};

void black_brush(TCanvas* c) {
  c->Brush.Bitmap = nullptr;
  c->Brush.Color = clBlack;
  c->Pen.Color = clBlack;
}

// Even rows filled from the left, odd rows from the right, `width` pixels each.
void draw_blinds(TCanvas* c, int width) {
  for (int j = 0; j <= 224; ++j) {
    c->Rectangle(0, 2 * j, width, 2 * j + 1);
    c->Rectangle(kViewWidth - width, 2 * j + 1, kViewWidth, 2 * j + 2);
  }
}

// A black border of the given width round the back buffer.
void draw_border(TCanvas* c, int w) {
  c->Rectangle(0, 0, kViewWidth, w);
  c->Rectangle(0, 0, w, kViewHeight);
  c->Rectangle(0, kViewHeight - w, kViewWidth, kViewHeight);
  c->Rectangle(kViewWidth - w, 0, kViewWidth, kViewHeight);
}

// The whole back buffer, stretched into r of itself.
void scale_back_buffer_into(TCanvas* bb, const TRect& r) {
  bb->CopyMode = SRCCOPY;
  bb->CopyRect(r, bb, Rect(0, 0, kViewWidth, kViewHeight));
}

}  // namespace

void TForm1::play_screen_transition(uint8_t kind) {
  if (kind > 7) return;
  if (kind == 6) {
    dissolve_to_black();
    return;
  }
  if (kind == 7) {
    play_ending();
    return;
  }
  TCanvas* form = Canvas();
  FramePacer pacer;
  TCanvasChangeBatch batch(form);
  // Shows the frame just drawn: one repaint, then its hold.
  auto show = [&] {
    batch.Flush();
    pacer.show();
  };

  if (kind <= 2) {
    black_brush(form);
    if (kind == 0) {
      for (int i = 0; i <= 80; ++i) {
        form->Rectangle(0, 0, 4 * i + 16, kViewHeight);
        form->Rectangle(624 - 4 * i, 0, kViewWidth, kViewHeight);
        show();
      }
    } else if (kind == 1) {
      for (int i = 0; i <= 90; ++i) {
        form->Rectangle(0, 0, kViewWidth, 3 * i);
        form->Rectangle(0, kViewHeight, kViewWidth, kViewHeight - 3 * i);
        show();
      }
    } else {
      for (int i = 0; i <= 20; ++i) {
        draw_blinds(form, 32 * i);
        show();
      }
    }
    return;
  }

  if (!back_buffer) return;
  TCanvas* bb = back_buffer->Canvas();
  black_brush(bb);
  if (kind == 3) {
    draw_border(bb, 8);
    for (int i = 1; i <= 12; ++i) {
      scale_back_buffer_into(bb, Rect(8 * i, 8 * i, kViewWidth - 8 * i, kViewHeight - 8 * i));
      present_back_buffer();
      show();
    }
    return;
  }
  black_brush(form);
  draw_border(bb, 2);
  if (kind == 4) {
    for (int i = 0; i <= 20; ++i) {
      scale_back_buffer_into(bb, Rect(i, i, kViewWidth - i, kViewHeight - i));
      draw_blinds(bb, 32 * i);
      present_back_buffer();
      show();
    }
    return;
  }
  // Kind 5: the picture on the screen enlarged about its centre, under blinds 64 pixels a step.
  for (int i = 0; i <= 10; ++i) {
    bb->CopyMode = SRCCOPY;
    bb->CopyRect(Rect(-16, -16, kViewWidth + 16, kViewHeight + 16), form, Rect(16, 16, 624, 432));
    draw_blinds(bb, 64 * i);
    present_back_buffer();
    show();
  }
}

void TForm1::dissolve_to_black() {
  TCanvas* form = Canvas();
  TCanvas* pattern = bpat.Canvas();
  FramePacer pacer;
  TCanvasChangeBatch batch(form);
  for (int k = 0; k <= 16; ++k) {
    pattern->CopyMode = SRCCOPY;
    pattern->CopyRect(Rect(0, 0, 8, 8), load_b.Canvas(), Rect(8 * k, 0, 8 * k + 8, 8));
    form->Brush.Bitmap = bpat.Picture();
    form->CopyMode = MERGECOPY;
    form->CopyRect(Rect(0, 0, kViewWidth, kViewHeight), form, Rect(0, 0, kViewWidth, kViewHeight));
    form->Brush.Bitmap = nullptr;
    form->CopyMode = SRCCOPY;
    batch.Flush();
    pacer.show();
  }
}

}  // namespace tuvane
