// The application object, the screen and the framework's message boxes.
#include "vcl/application.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <csignal>

#include "vcl/controls.h"
#include "vcl/sjis.h"

namespace vcl {

namespace {

QString FromCp932(const AnsiString& s) {
  return QString::fromStdString(Cp932ToUtf8(s));
}

// The real boxes: modal Qt message boxes. Their nested loop keeps dispatching timers and paints.
class RealDialogs : public Dialogs {
 public:
  void ShowMessage(const AnsiString& message) override {
    QMessageBox box(QMessageBox::NoIcon, FromCp932(Application->Title), FromCp932(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  }
  TModalResult Confirm(const AnsiString& message) override {
    QMessageBox box(QMessageBox::NoIcon, FromCp932(Application->Title), FromCp932(message),
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? mrOk : mrCancel;
  }
};

RealDialogs real_dialogs;
Dialogs* installed_dialogs = nullptr;

// The program's name for Qt when the program gives none.
int default_argc = 1;
char default_name[] = "tuvane";
char* default_argv[] = {default_name, nullptr};
int given_argc = 0;

// SIGTERM and SIGINT: the handler writes one byte into this pipe; the event loop reads it.
int signal_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

TApplication application_object;
TScreen screen_object;

}  // namespace

TApplication* Application = &application_object;
TScreen* Screen = &screen_object;

Dialogs& CurrentDialogs() {
  return installed_dialogs ? *installed_dialogs : real_dialogs;
}

void SetDialogs(Dialogs* dialogs) {
  installed_dialogs = dialogs;
}

// ---------------------------------------------------------------------------------------------

void ScriptedDialogs::ShowMessage(const AnsiString& message) {
  shown.push_back(message);
  if (while_open && !hook_running_) {
    hook_running_ = true;
    while_open();
    hook_running_ = false;
  }
}

TModalResult ScriptedDialogs::Confirm(const AnsiString& message) {
  shown.push_back(message);
  TModalResult answer = mrOk;
  if (!answers.empty()) {
    answer = answers.front();
    answers.erase(answers.begin());
  }
  if (while_open && !hook_running_) {
    hook_running_ = true;
    while_open();
    hook_running_ = false;
  }
  return answer;
}

// ---------------------------------------------------------------------------------------------

TApplication::TApplication() = default;

// Forms still alive at exit are left to the process's end: Qt may be gone by then.
TApplication::~TApplication() = default;

void TApplication::Initialize(int argc, char** argv) {
  if (!QCoreApplication::instance()) {
    if (argc > 0 && argv) {
      given_argc = argc;
      new QApplication(given_argc, argv);
    } else {
      new QApplication(default_argc, default_argv);
    }
  }
  // Hiding every form (while the viewer runs) must not end the program.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    app->setQuitOnLastWindowClosed(false);
}

void TApplication::TakeTerminationSignals() {
  if (signal_pipe[0] >= 0) return;
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signal_pipe[0] = signal_pipe[1] = -1;
    return;
  }
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
    char bytes[64];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    CloseOnSignal();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool TApplication::TerminationPending() const {
  if (signal_pipe[0] < 0) return false;
  pollfd p{signal_pipe[0], POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// As closing the main form: its OnClose (the display mode back), then the end of the message loop;
// every nested loop (an open message box) ends too.
void TApplication::CloseOnSignal() {
  if (main_form_ && !terminated_) {
    main_form_->Close();
  } else {
    Terminate();
  }
  QCoreApplication::exit(0);
}

void TApplication::adopt(TForm* form) {
  forms_.push_back(form);
  form->DoCreate();
  if (!main_form_) main_form_ = form;
}

void TApplication::forget(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (main_form_ == form) main_form_ = nullptr;
}

void TApplication::Run() {
  if (main_form_ && !terminated_) {
    main_form_->Show();
    if (!terminated_) {
      QEventLoop loop;
      loop_ = &loop;
      loop.exec();
      loop_ = nullptr;
    }
  }
  DestroyForms();
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  terminated_ = true;
  if (loop_) static_cast<QEventLoop*>(loop_)->quit();
}

void TApplication::ShowException(const Exception& e) {
  CurrentDialogs().ShowMessage(e.Message());
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const Exception& e) {
    ShowException(e);
  } catch (const std::exception& e) {
    ShowException(Exception(e.what()));
  } catch (...) {
    ShowException(Exception("Unknown exception"));
  }
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    TForm* form = forms_.back();
    form->Release();  // leaves forms_ in its destructor
    if (!forms_.empty() && forms_.back() == form) forms_.pop_back();
  }
  main_form_ = nullptr;
  terminated_ = false;
}

// ---------------------------------------------------------------------------------------------

}  // namespace vcl
