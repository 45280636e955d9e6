// The floor for the idle cost of the field: a plain program that repaints a 640 x 448 picture every
// 100 ms (as the field view does) and does nothing else. bench/idle.sh runs it beside the game.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class View : public QWidget {
 public:
  View() : image_(640, 448, QImage::Format_RGB32) {
    setFixedSize(800, 600);
    image_.fill(Qt::darkGreen);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  View view;
  view.show();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { view.repaint(0, 0, 640, 448); });
  timer.start(100);
  return app.exec();
}
