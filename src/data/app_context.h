#pragma once
// Shared state of one workstation: the record buffers, the variables procedures pass to
// one another, and the services. Every procedure takes it by reference; two contexts in
// one process are two workstations.
#include <cstdint>
#include <string>

#include "data/layouts.h"
#include "data/records.h"
#include "data/undo_list.h"
#include "runtime/store/record_file.h"
#include "runtime/store/store.h"
#include "runtime/value/fixed_string.h"
#include "runtime/value/local_style.h"

namespace dt {

class Console;

// What ACTION_CODE asks of a form or pick-list, and its answer. ACTION_CODE stays a plain 16-bit
// variable (callers and tests pass numbers through it); the names keep the numbers out of the code.
namespace action_code {
enum Action : std::int16_t {
  Done = 0,  // nothing asked, or the form wrote
  Add = 1,
  Change = 2,
  Delete = 3,
  Lookup = 4,  // a pick-list in select mode
};
}  // namespace action_code
using action_code::Action;

// --- screen services (screen branch) ---
class Screen;
// --- end screen services ---

struct AppContext {
  AppContext() {
    store.set_write_observer([this](RecordFile& f, const HistoryRow& h) { undo.note(f, h); });
  }
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // Record buffers, one per file.
  FinRecord FIN;
  NamRecord NAM;
  LocRecord LOC;
  IteRecord ITE;
  DetRecord DET;
  DepRecord DEP;

  // Request and answer between a caller and a form or pick-list: an Action.
  std::int16_t ACTION_CODE = Action::Done;
  FixedString<30> MESSAGE_LINE;
  std::int32_t REPORT_PAGE = 0;  // LONG: a million-find report passes 32,767 pages
  std::int16_t REPORT_LINE = 0;

  // ---- record store: the store of this workstation and its six files, each bound to its
  // buffer. Point store.set_directory() elsewhere before opening to use another directory.
  Store store;
  RecordFile FINDS{store, FINDS_DAT, &FIN};
  RecordFile NAME{store, NAME_DAT, &NAM};
  RecordFile LOCATION{store, LOCATION_DAT, &LOC};
  RecordFile ITEM{store, ITEM_DAT, &ITE};
  RecordFile DETECTOR{store, DETECTOR_DAT, &DET};
  RecordFile DEPTH{store, DEPTH_DAT, &DEP};
  // ---- end of record store

  // How this user reads dates and money (DIGTALLY_DATES, DIGTALLY_MONEY), read once at start;
  // wire_context hands it to the screen.
  LocalStyle style;

  // This run's writes, for Ctrl+Z in the browses.
  UndoList undo;
  // The files as an earlier release left them are copied before the first upgrade of a run.
  bool saved_before_upgrade = false;

  // Services (owned elsewhere; wired at start-up or by the test harness).
  Console* console = nullptr;
  // --- screen services (screen branch) ---
  Screen* screen = nullptr;  // the virtual screen, windows and Accept of this station
  // --- end screen services ---

  // --- printing (reports branch) ---
  // Where reports go: a path or "|command". Empty: what DIGTALLY_PRINTER names, else the
  // default file (see runtime/print/printer_sink.h).
  std::string printer;
  // --- end printing ---
};

}  // namespace dt
