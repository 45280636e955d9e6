#pragma once
// The application object, the screen, and the framework's message boxes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/property.h"
#include "vcl/types.h"

namespace vcl {

class TForm;

// Answers of the OK/Cancel question.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Shows the framework's boxes. The real one runs a modal Qt box (timers keep ticking under it);
// tests install a scripted one.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // An information box with OK; message is CP932.
  virtual void ShowMessage(const AnsiString& message) = 0;
  // A question with OK and Cancel, without icon; message is CP932.
  virtual TModalResult Confirm(const AnsiString& message) = 0;
};

// Records every box and answers from a script (OK when the script is empty). While a box is
// "open", the optional hook runs (tests advance virtual time there, so that timers tick under it);
// a box opened while the hook runs is recorded and answered without running the hook again.
class ScriptedDialogs : public Dialogs {
 public:
  void ShowMessage(const AnsiString& message) override;
  TModalResult Confirm(const AnsiString& message) override;
  std::vector<AnsiString> shown;      // every message, in order, both kinds
  std::vector<TModalResult> answers;  // consumed from the front by Confirm
  std::function<void()> while_open;

 private:
  bool hook_running_ = false;
};

Dialogs& CurrentDialogs();
void SetDialogs(Dialogs* dialogs);  // nullptr restores the real boxes

class TApplication {
 public:
  TApplication();
  ~TApplication();
  // Creates the Qt application object when none exists yet.
  void Initialize(int argc = 0, char** argv = nullptr);
  // From now on SIGTERM and SIGINT close the main form as its own closing does (its OnClose first,
  // so the display mode comes back), then every running loop ends. The handler only writes a byte
  // into a pipe that the event loop reads; the program's blocking waits give up when one arrives.
  void TakeTerminationSignals();
  // Whether a termination signal is waiting to be handled by the event loop.
  bool TerminationPending() const;
  // Creates a form (its OnCreate runs, unless its constructor ran DoCreate already); the first one
  // created becomes the main form.
  template <class F>
  void CreateForm(F*& ref) {
    ref = new F();
    adopt(ref);
  }
  TForm* MainForm() const { return main_form_; }
  // Shows the main form and dispatches messages until it is closed (Terminate); then destroys every
  // form. Terminated before the loop starts, it does not wait.
  void Run();
  // Dispatches the messages waiting now (timers, paints, keys) and returns.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }
  Property<AnsiString> Title;
  // Shows an exception's message in the framework's box.
  void ShowException(const Exception& e);
  // Inside a catch block: shows the exception being handled (any kind) in the framework's box.
  void HandleException();
  // Takes a created form into the application: runs DoCreate (which runs OnCreate once) and makes
  // the first form the main form.
  void adopt(TForm* form);
  // A form being deleted leaves the application.
  void forget(TForm* form);
  // Destroys every form in the reverse order of creation, each after its OnDestroy (TForm::Release).
  // The application is then as new: no forms, not terminated.
  void DestroyForms();

 private:
  TForm* main_form_ = nullptr;
  std::vector<TForm*> forms_;
  bool terminated_ = false;
  void* loop_ = nullptr;  // the running event loop of Run
  void CloseOnSignal();
};

extern TApplication* Application;

// Where the screen's size comes from. The real one asks the display server at each reading, since
// the size may change while the program runs (a mode switch, another program, the user's
// settings); without a display it answers 1024 x 768. Tests install a FakeScreenSize.
class ScreenSize {
 public:
  virtual ~ScreenSize() = default;
  virtual int Width() = 0;
  virtual int Height() = 0;
};

ScreenSize& CurrentScreenSize();
// nullptr restores the real screen.
void SetScreenSize(ScreenSize* size);

// A screen of the size a test gives it (and changes at will).
class FakeScreenSize : public ScreenSize {
 public:
  int Width() override { return width; }
  int Height() override { return height; }
  int width = 1024;
  int height = 768;
};

class TScreen {
 public:
  // One side of the screen, read afresh each time its value is taken.
  class Side {
   public:
    explicit Side(bool width) : width_(width) {}
    operator int() const;

   private:
    bool width_;
  };
  const Side Width{true};
  const Side Height{false};
};

extern TScreen* Screen;

// ShowMessage as the framework names it.
inline void ShowMessage(const AnsiString& message) {
  CurrentDialogs().ShowMessage(message);
}

}  // namespace vcl
