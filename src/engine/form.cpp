#include "engine/form.h"

#include <memory>
#include <optional>

#include "data/app_context.h"
#include "engine/key_table.h"
#include "engine/wait_hooks.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/stop.h"
#include "runtime/store/layout.h"
#include "runtime/store/record_file.h"

namespace dt {

namespace {

void set_message(AppContext& ctx, std::string_view text) { ctx.MESSAGE_LINE = Screen::centre(text, 30); }

void message_for_action(AppContext& ctx) {
  switch (ctx.ACTION_CODE) {
    case Action::Add: set_message(ctx, "Record will be Added"); break;
    case Action::Change: set_message(ctx, "Record will be Changed"); break;
    case Action::Delete: set_message(ctx, "Press Enter to Delete"); break;
    default: break;
  }
}

// While the store step waits (for a record held elsewhere, for another station's write),
// the wait runs on this station's clock and keyboard and the message line says what is going
// on. The hooks the station had before come back when the step ends.
class WaitScope {
 public:
  WaitScope(AppContext& ctx, Window& w) : store_(ctx.store), before_(ctx.store.wait_hooks()) {
    AppContext* c = &ctx;
    Window* win = &w;
    auto kept = std::make_shared<FixedString<30>>();
    WaitHooks hooks = screen_wait_hooks(*ctx.screen);
    auto show = [c, win, kept](bool waiting, std::string_view text) {
      if (waiting) {
        *kept = c->MESSAGE_LINE;
        set_message(*c, text);
      } else {
        c->MESSAGE_LINE = *kept;
      }
      win->show(c->MESSAGE_LINE);
    };
    hooks.observer = [show, notice = hooks.observer](bool waiting) {
      show(waiting, kWaitingForHold);
      notice(waiting);  // and how to stop waiting
    };
    hooks.write_observer = [show, notice = hooks.write_observer](bool waiting, const std::string& file) {
      show(waiting, kWaitingForWrite);
      notice(waiting, file);
    };
    store_.set_wait_hooks(std::move(hooks));
  }
  ~WaitScope() { store_.set_wait_hooks(before_); }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  Store& store_;
  WaitHooks before_;
};

enum class StoreEnd { Written, EditAgain, Vanished };

class FormRun {
 public:
  FormRun(AppContext& ctx, const FormDef& form)
      : ctx_(ctx),
        form_(form),
        file_(ctx.*form.file),
        def_(file_.def()),
        record_(file_.buffer()),
        fields_(form_fields(*form.screen)) {}

  void run() {
    Window w = form_.open(ctx_, *form_.screen);
    win_ = &w;
    w.hide_cursor();
    saved_ = row_from_buffer(def_, record_);
    operation_ = ctx_.ACTION_CODE;
    w.display();
    recno_ = ctx_.ACTION_CODE == Action::Add ? 0 : file_.pointer();
    for (;;) {
      set_message(ctx_, ctx_.MESSAGE_LINE.view());
      const int last = w.field();
      const bool pass_moving_on = last != 1 && w.keycode() == 0 && w.selected() > last;
      if (!pass_moving_on) w.show(ctx_.MESSAGE_LINE);
      w.clear_alerts();
      alert_keys(kKeys, *this, w, alert_form_keys(w));
      w.accept();
      const int k = w.keycode();
      if (const auto* a = find_key(kKeys, *this, k, true)) {
        (this->*a->run)(k);
        if (leaving_) return;
        continue;
      }
      if (const FormKey* f = form_key(k)) {
        run_form_key(w, *f);
        continue;
      }
      message_for_action(ctx_);
      if (field_done(w, k)) return;
    }
  }

 private:
  // What the loop does with the field key k completed; true when the form is done.
  bool field_done(Window& w, int k) {
    const int f = w.field();
    if (f == 1) {
      if (k == key::Esc) return true;
      if (ctx_.ACTION_CODE == Action::Delete) w.select(fields_.confirm);
      return false;
    }
    if (f == fields_.confirm) {
      if (k == key::Enter || k == key::CtrlEnter) {
        w.select(fields_.store);
      } else {
        ctx_.screen->beep();
        w.select(fields_.confirm);
      }
      return false;
    }
    if (f == fields_.store) return store_step(w, k);
    if (f >= fields_.first && f < fields_.store && form_.on_field) {
      if (!form_.on_field(ctx_, w, f)) {
        w.select(f);
        w.mark_refused(f);
      }
      // A form the hook opened (a pick-list's add, change or delete) left its own text
      // on the shared message line.
      message_for_action(ctx_);
    }
    return false;
  }

  // True when the record was written (or a delete found it gone already).
  bool store_step(Window& w, int k) {
    if (k == 0) {
      w.show(ctx_.MESSAGE_LINE);
      w.select();
    }
    if (ctx_.ACTION_CODE != Action::Delete && form_.refuse) {
      const std::string_view why = form_.refuse(ctx_);
      if (!why.empty()) {
        set_message(ctx_, why);
        ctx_.screen->beep();
        w.select(fields_.first);
        return false;
      }
    }
    if (store(w) == StoreEnd::EditAgain) return false;
    ctx_.ACTION_CODE = Action::Done;
    return true;
  }

  // Ctrl+Enter: a pass over every field with its checks, ending on the store step.
  void on_accept_all(int) {
    message_for_action(ctx_);
    win_->update();
    win_->select();
    win_->edit_all();
  }
  void on_leave(int) { leaving_ = true; }

  bool form_keys_offered() const { return operation_ == Action::Add || operation_ == Action::Change; }
  // Alerts the form's own keys; their words for the key line.
  std::string alert_form_keys(Window& w) const {
    std::string line;
    if (!form_keys_offered()) return line;
    for (const FormKey& f : form_.keys) {
      w.alert(f.key);
      if (!f.hint.empty()) line += (line.empty() ? "" : "  ") + key_name(f.key) + " " + std::string(f.hint);
    }
    return line;
  }
  const FormKey* form_key(int k) const {
    if (!form_keys_offered()) return nullptr;
    for (const FormKey& f : form_.keys)
      if (f.key == k) return &f;
    return nullptr;
  }
  // The input comes back to the field it was on, with what the key changed shown.
  void run_form_key(Window& w, const FormKey& f) {
    const int field = w.field();
    w.update();  // what was typed before the key counts
    f.run(ctx_, w);
    message_for_action(ctx_);
    w.display();
    w.select(field);
  }

 public:
  static constexpr RoomKey<FormRun> kKeys[] = {
      {.key = key::Enter, .what = "finish the field (deleting: confirm the delete)"},
      {.key = key::Tab, .what = "next field"},
      {.key = key::ShiftTab, .what = "previous field"},
      {.key = key::Up, .what = "previous field, or a line up in a text box"},
      {.key = key::Down, .what = "next field, or a line down in a text box"},
      {.key = kTypingKey, .what = "replaces the value shown unless you moved first; a refused value always"},
      {.key = key::Left, .what = "cursor left"},
      {.key = key::Right, .what = "cursor right"},
      {.key = key::Home, .what = "start of the field"},
      {.key = key::End, .what = "end of the field"},
      {.key = key::CtrlHome, .what = "start of a text box"},
      {.key = key::CtrlEnd, .what = "end of a text box"},
      {.key = key::Ins, .what = "switch between insert and overwrite"},
      {.key = key::Backspace, .what = "delete before the cursor"},
      {.key = key::Del, .what = "delete at the cursor"},
      {.key = key::CtrlU, .what = "empty the field", .hint = "empty field"},
      {.key = key::Esc, .what = "back one field, or from the first leave storing nothing"},
      {.key = key::CtrlEnter,
       .what = "check and store the whole form",
       .run = &FormRun::on_accept_all,
       .anywhere = true},
      {.key = key::CtrlEsc, .what = "leave at once, storing nothing", .run = &FormRun::on_leave, .anywhere = true},
  };

 private:
  int code() const { return ctx_.store.errorcode(); }
  // Where the input goes when the form must be edited (or confirmed) again: a delete is only
  // ever carried out from its confirmation.
  int again_field() const { return ctx_.ACTION_CODE == Action::Delete ? fields_.confirm : fields_.first; }

  StoreEnd store(Window& w) {
    const WaitScope waits(ctx_, w);
    if (ctx_.ACTION_CODE == Action::Change || ctx_.ACTION_CODE == Action::Delete) {
      if (const std::optional<StoreEnd> end = compare_stored(w)) return *end;
    }
    return write(w);
  }

  // The stored record read again under a hold and compared with the one the form opened
  // on; nothing when the write may go ahead, with the edits back in the buffer.
  std::optional<StoreEnd> compare_stored(Window& w) {
    const Row edits = row_from_buffer(def_, record_);
    if (recno_ > 0) held_read(ctx_.store, file_, recno_);
    // No record to compare with (the caller had none current) counts as one deleted.
    const int c = recno_ > 0 ? code() : kRecordNotFound;
    if (c == kRecordNotFound) {
      row_to_buffer(def_, edits, record_);
      if (ctx_.ACTION_CODE == Action::Delete) {
        // Already deleted elsewhere: what was asked for is done.
        file_.release();
        ctx_.store.set_error(kOk);
        return StoreEnd::Vanished;
      }
      operation_ = Action::Add;  // the change is stored anew
      return std::nullopt;
    }
    if (c != kOk) {
      const std::string error = ctx_.store.error();
      file_.release();
      row_to_buffer(def_, edits, record_);
      return ended_waiting(c) ? edit_again(w, error) : unexpected(w, error);
    }
    Row stored = row_from_buffer(def_, record_);
    if (stored != saved_) {
      set_message(ctx_, kChangedElsewhere);
      w.select(again_field());
      ctx_.screen->beep();
      if (ctx_.ACTION_CODE == Action::Delete) ctx_.screen->say(std::string(kDeleteOtherVersion));
      file_.release();
      w.display();
      saved_ = std::move(stored);
      return StoreEnd::EditAgain;
    }
    row_to_buffer(def_, edits, record_);
    return std::nullopt;
  }

  StoreEnd write(Window& w) {
    switch (operation_) {
      case Action::Add: file_.add(); break;
      case Action::Change: file_.put(); break;
      default: file_.del(); break;
    }
    const int c = code();
    if (c == kOk) return StoreEnd::Written;
    const std::string error = ctx_.store.error();
    if (ctx_.ACTION_CODE == Action::Change || ctx_.ACTION_CODE == Action::Delete) file_.release();
    if (c == kDuplicateKey) {
      set_message(ctx_, error);
      w.select(again_field());
      return StoreEnd::EditAgain;
    }
    return ended_waiting(c) ? edit_again(w, error) : unexpected(w, error);
  }

  // A wait the user stopped, or one that outlasted the limit: no stop, for nothing failed;
  // the edits stay on screen with the reason on the message line, to accept again later.
  StoreEnd edit_again(Window& w, const std::string& error) {
    set_message(ctx_, error);
    w.display();
    w.select(again_field());
    return StoreEnd::EditAgain;
  }

  // Stop with the store's text; Esc there ends the program, Enter goes back to editing with
  // the edits kept and the error on the message line. Nothing was written.
  StoreEnd unexpected(Window& w, const std::string& error) {
    stop(*ctx_.screen, store_error_message(error, ctx_.ACTION_CODE, form_.file_label));
    set_message(ctx_, error);
    w.display();
    w.select(again_field());
    return StoreEnd::EditAgain;
  }

  AppContext& ctx_;
  const FormDef& form_;
  RecordFile& file_;
  const FileDef& def_;
  void* record_;
  const FormFields fields_;
  Row saved_;                              // the record (and memo) as it was when the form opened or last read
  std::int16_t operation_ = Action::Done;  // Add, Change (a put) or Delete
  long recno_ = 0;
  Window* win_ = nullptr;  // the form's window while run() has it open
  bool leaving_ = false;
};

constexpr auto kFormDocs = key_docs(FormRun::kKeys);

}  // namespace

std::span<const KeyDoc> form_keys() { return kFormDocs; }

std::string store_error_message(std::string_view error, int action, std::string_view file_label) {
  std::string what;
  switch (action) {
    case Action::Add: what = "Adding to "; break;
    case Action::Change: what = "Changing "; break;
    case Action::Delete: what = "Deleting from "; break;
    default: break;
  }
  std::string text = "Error: " + std::string(error) + " " + what + std::string(file_label);
  if (text.size() > 32) text.resize(32);
  return text;
}

void run_form(AppContext& ctx, const FormDef& form) { FormRun(ctx, form).run(); }

}  // namespace dt
