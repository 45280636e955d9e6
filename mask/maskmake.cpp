#include "mask/maskmake.h"

void make_mask(vcl::TBitmap* Src, vcl::TBitmap* Dst) {
  if (!Src || !Dst) return;
  const vcl::TRect r = vcl::Rect(0, 0, Src->Width, Src->Height);
  vcl::TCanvas* canvas = Dst->Canvas();
  // The sheet as it stands.
  canvas->CopyMode = vcl::SRCCOPY;
  canvas->CopyRect(r, Src->Canvas(), r);
  // The sheet with its transparent pixels black.
  canvas->Brush.Color = vcl::clBlack;
  canvas->BrushCopy(r, Src, r, vcl::clWhite);
  // (NOT white) OR black = black; (NOT s) OR s = white for every other pixel s.
  canvas->CopyMode = vcl::MERGEPAINT;
  canvas->CopyRect(r, Src->Canvas(), r);
}
