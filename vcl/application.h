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
// "open", the optional hook runs (tests advance virtual time there, so that timers tick under it).
class ScriptedDialogs : public Dialogs {
 public:
  void ShowMessage(const AnsiString& message) override;
  TModalResult Confirm(const AnsiString& message) override;
  std::vector<AnsiString> shown;       // every message, in order, both kinds
  std::vector<TModalResult> answers;   // consumed from the front by Confirm
  std::function<void()> while_open;
};

Dialogs& CurrentDialogs();
void SetDialogs(Dialogs* dialogs);  // nullptr restores the real boxes

class TApplication {
 public:
  TApplication();
  ~TApplication();
  // Creates the Qt application object when none exists yet.
  void Initialize(int argc = 0, char** argv = nullptr);
  // Creates a form; the first one created becomes the main form.
  template <class F>
  void CreateForm(F*& ref) {
    ref = new F();
    adopt(ref);
  }
  TForm* MainForm() const { return main_form_; }
  // Shows the main form and dispatches messages until it is closed; then destroys every form.
  void Run();
  // Dispatches the messages waiting now (timers, paints, keys) and returns.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }
  Property<AnsiString> Title;
  // Shows an exception's message in the framework's box.
  void ShowException(const Exception& e);
  // Called by a form being shown as main form.
  void adopt(TForm* form);
  void DestroyForms();

 private:
  TForm* main_form_ = nullptr;
  std::vector<TForm*> forms_;
  bool terminated_ = false;
};

extern TApplication* Application;

class TScreen {
 public:
  Property<int> Width{1024};
  Property<int> Height{768};
  // Reads the real screen size (when a display is there).
  void Refresh();
};

extern TScreen* Screen;

// ShowMessage as the framework names it.
inline void ShowMessage(const AnsiString& message) { CurrentDialogs().ShowMessage(message); }

}  // namespace vcl
