/*
 * Shows the photos of one find as pages of thumbnails and lets the user add, remove, caption, undo
 * and enlarge them. PhotoWindow reads the find's list of references into refs_, then loops: draw
 * shows the page holding the highlighted entry at_, and the key's entry in kKeys runs a handler.
 * Handlers that change the list edit a copy and pass it to store, which writes it only against the
 * list last read. Where the store keeps no photos, photos_ is null and the list stays empty, so
 * handlers that use it check first.
 */
#include "engine/photo_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/form.h"
#include "engine/line_entry.h"
#include "engine/undo.h"
#include "runtime/desktop/path_completion.h"
#include "runtime/desktop/viewer.h"
#include "runtime/image/image.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/rgba_image.h"
#include "runtime/screen/screen.h"
#include "runtime/store/photo_store.h"
#include "runtime/value/cp437.h"

namespace dt {

namespace {

constexpr int kFrame = 0x1F, kCyan = 0x1B, kBar = 0x70, kEntry = 0x70;
constexpr int kPerRow = 5, kPerPage = 10;
constexpr int kTileRows = 7, kTileCols = 15;  // a thumbnail's cells
constexpr int kMessageRow = 22;

constexpr Element kStripEls[] = {
    box(1, 1, 25, 80),     hline(21, 1, 80, Line::Single),
    text(23, 3, "INS"),    text(23, 6, " to Add", kCyan),
    text(23, 17, "DEL"),   text(23, 20, " to Remove", kCyan),
    text(23, 34, "ENTER"), text(23, 39, " to Show Large", kCyan),
    text(24, 3, "E"),      text(24, 4, " to Edit the Caption", kCyan),
    text(24, 34, "ESC"),   text(24, 37, " to Go Back", kCyan),
};
constexpr ScreenDef kStrip = window(25, 80, kFrame, kStripEls).at(1, 1).with_help("PHOTOS");

constexpr Element kLargeEls[] = {
    box(1, 1, 25, 80),    hline(22, 1, 80, Line::Single),
    text(24, 3, "ENTER"), text(24, 8, " to Open in the Viewer", kCyan),
    text(24, 34, "ESC"),  text(24, 37, " to Go Back", kCyan),
};
constexpr ScreenDef kLarge = window(25, 80, kFrame, kLargeEls).at(1, 1).with_help("PHOTOS");

// Widens three bytes a pixel to four, with the fourth at 255 for fully opaque. A buffer shorter
// than the size calls for gives null: 2 by 2 pixels need 12 bytes and become 16.
std::shared_ptr<const RgbaImage> from_rgb(int w, int h, const std::string& rgb) {
  auto p = std::make_shared<RgbaImage>();
  p->width = w;
  p->height = h;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (rgb.size() < n * 3) return nullptr;
  p->rgba.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    // The cast to an unsigned byte keeps values above 127 as they are, where char is signed.
    for (int c = 0; c < 3; ++c) p->rgba[i * 4 + c] = static_cast<std::uint8_t>(rgb[i * 3 + c]);
    p->rgba[i * 4 + 3] = 255;
  }
  return p;
}

// Null when the bytes cannot be decoded. The reason is dropped, and the callers show words in the
// picture's place.
std::shared_ptr<const RgbaImage> decoded(const std::string& bytes, int max_side) {
  int w = 0, h = 0;
  std::string rgb, why;
  if (!decode_rgb(bytes, max_side, w, h, rgb, why)) return nullptr;
  return from_rgb(w, h, rgb);
}

// "jpeg" becomes ".jpg", another name such as "png" becomes ".png", and an empty one becomes
// ".img".
std::string extension_of(const std::string& format) {
  if (format == "jpeg") return ".jpg";
  return "." + (format.empty() ? std::string("img") : format);
}

// A file's bytes, or why not (never more than the limit read).
bool read_file(const std::string& path, std::string& bytes, std::string& why) {
  // `why` must be empty on entry, because success is judged by its still being empty. The kind and
  // size are checked before anything is read, so a directory or an oversized file is refused
  // unopened.
  struct stat st {};
  const ImageLimits limits;
  if (::stat(path.c_str(), &st) != 0) why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) why = "not a file";
  else if (static_cast<std::uint64_t>(st.st_size) > limits.max_bytes)
    why = "larger than " + std::to_string(limits.max_bytes >> 20) + " MiB";
  if (!why.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  // Reaching the end of the file is the normal finish; only a stream that went bad for another
  // reason counts as a failure. EIO stands in when errno tells nothing.
  if (!in.good() && !in.eof()) why = std::strerror(errno != 0 ? errno : EIO);
  return why.empty();
}

class PhotoWindow {
 public:
  explicit PhotoWindow(AppContext& ctx)
      : ctx_(ctx),
        screen_(*ctx.screen),
        recno_(ctx.FINDS.pointer()),
        photos_(ctx.store.backend().make_photos(ctx.store.directory(), ctx.store.history_config().station)) {}

  void run() {
    w_ = screen_.open(kStrip);
    screen_.hide_cursor();
    if (!photos_) {
      screen_.say("Photos cannot be kept on this store");
    } else {
      // Without a photo store the window still opens and runs its loop, so that its keys can leave
      // it.
      load();
    }
    while (!leave_) {
      draw();
      const int k = screen_.read_key("PHOTOS");
      for (const RoomKey<PhotoWindow>& e : kKeys)
        if (e.run != nullptr && (e.key == k || (k >= 'a' && k <= 'z' && e.key == k - 32))) {
          (this->*e.run)(k);
          break;
        }
    }
  }

 private:
  // Joins the code's general words with the store's own, if it has some. It calls photos_, so that
  // must not be null.
  void fault(StoreCode code) {
    const std::string words = photos_->take_fault();
    screen_.say("The photos: " + store_error_text(code) + (words.empty() ? "" : ": " + words));
  }

  void load() {
    refs_.clear();
    if (const StoreCode code = photos_->refs(recno_, refs_); code != kOk) return fault(code);
    // The list may have become shorter since the last reading: with at_ at 4 and three photos
    // left, the bar moves to 2. An empty list gives 0.
    at_ = std::min(at_, std::max(0, static_cast<int>(refs_.size()) - 1));
  }

  // Each photo is fetched and decoded once per window. A failure is kept as a null picture too, so
  // a photo without a usable thumbnail is not tried again at every drawing.
  std::shared_ptr<const RgbaImage> thumbnail(std::int64_t id) {
    auto it = thumbs_.find(id);
    if (it != thumbs_.end()) return it->second;
    std::string jpeg;
    std::shared_ptr<const RgbaImage> p;
    if (photos_->thumbnail(id, jpeg) == kOk) p = decoded(jpeg, 320);
    return thumbs_[id] = p;
  }

  void draw() {
    w_.clear_pictures();
    screen_.clear_area(2, 2, 19, 78, kFrame);
    const int n = static_cast<int>(refs_.size());
    const std::string title =
        "Photos of Find " + std::to_string(recno_) + "  (" +
        (n == 0 ? std::string("none yet") : std::to_string(at_ + 1) + " of " + std::to_string(n)) + ")";
    screen_.show(2, (80 - static_cast<int>(title.size())) / 2 + 1, title, kFrame);
    // Whole division finds the page: with at_ at 13 the page starts at 10, and the photo is in
    // slot 3.
    const int first = at_ / kPerPage * kPerPage;
    for (int i = first; i < std::min(n, first + kPerPage); ++i) {
      const int slot = i - first;
      // Each tile takes its picture rows, one caption row and one blank row. Slot 7 is in the
      // second line, third from the left, so it starts at row 3 + 9 = 12 and column 2 + 32 = 34.
      const int row = 3 + (slot / kPerRow) * (kTileRows + 2), col = 2 + (slot % kPerRow) * (kTileCols + 1);
      if (auto pic = thumbnail(refs_[static_cast<std::size_t>(i)].photo))
        w_.show_picture(row, col, kTileRows, kTileCols, pic);
      else screen_.show(row + kTileRows / 2, col, Screen::centre("(no picture)", kTileCols), kFrame);
      // The caption is turned into one byte a character before it is cut to the tile's width, so
      // the cut cannot split a UTF-8 character. The padding makes the bar as wide as the tile.
      std::string caption = utf8_to_cp437(refs_[static_cast<std::size_t>(i)].caption);
      caption.resize(kTileCols, ' ');
      screen_.show(row + kTileRows, col, caption, i == at_ ? kBar : kFrame);
    }
    if (n == 0) screen_.show(10, 2, Screen::centre("No photos yet: Ins adds one", 78), kFrame);
  }

  bool none() const { return refs_.empty(); }
  // A step too far stops at the first or last photo: down from the third of four aims at index 7
  // and lands on 3. The inner max keeps the upper bound at 0 for an empty list, since clamp needs
  // bounds in order.
  void move_to(int i) { at_ = std::clamp(i, 0, std::max(0, static_cast<int>(refs_.size()) - 1)); }
  void on_left(int) { move_to(at_ - 1); }
  void on_right(int) { move_to(at_ + 1); }
  void on_up(int) { move_to(at_ - kPerRow); }
  void on_down(int) { move_to(at_ + kPerRow); }
  void on_page_up(int) { move_to(at_ - kPerPage); }
  void on_page_down(int) { move_to(at_ + kPerPage); }
  void on_leave(int) { leave_ = true; }

  void clear_message_row() { screen_.clear_area(kMessageRow, 2, 1, 78, kFrame); }

  // Writes `after` in place of the references read; another station's change meanwhile is
  // said and read again.
  bool store(const std::vector<PhotoRef>& after) {
    // refs_ goes along as the list the change was based on, which is how a change from another
    // station is noticed. It must therefore stay as read until the write has succeeded.
    const StoreCode code = photos_->replace_refs(recno_, refs_, after);
    if (code == kPhotosChanged) {
      load();
      screen_.say(std::string(kChangedElsewhere));
      return false;
    }
    if (code != kOk) {
      fault(code);
      return false;
    }
    // The undo note needs the list before and after the change, so it is taken before refs_ is
    // overwritten.
    ctx_.undo.note_photos(ctx_.FINDS, recno_, refs_, after);
    refs_ = after;
    return true;
  }

  void on_undo(int) {
    if (!photos_) return;
    undo_photo_list(ctx_, recno_);
    // The undo works on the stored list and not on refs_, so the list is read again whatever came
    // of it.
    load();
  }

  void on_add(int) {
    if (!photos_) return;
    if (static_cast<int>(refs_.size()) >= kMaxPhotosPerFind) {
      screen_.say("A find keeps up to " + std::to_string(kMaxPhotosPerFind) + " photos");
      return;
    }
    clear_message_row();
    // path_ is edited in place, so a name that was refused comes up again for correction at the
    // next Ins.
    const bool typed = enter_line(screen_, {kMessageRow, 3, 62, "Photo file: ", true, kEntry}, path_);
    clear_message_row();
    if (!typed || path_.empty()) return;
    const std::string path = desktop::expand_home(path_);
    std::string bytes, why;
    TakenImage t;
    // The image is examined only if the file could be read, so `why` comes from the step that
    // failed.
    if (!read_file(path, bytes, why) || !take_image(bytes, t, why)) {
      screen_.say(path_ + ": " + why);
      return;
    }
    const PhotoInfo info{0,
                         t.sha256,
                         static_cast<std::int64_t>(bytes.size()),
                         t.info.width,
                         t.info.height,
                         t.info.taken,
                         t.info.latitude,
                         t.info.longitude,
                         t.info.format};
    std::int64_t id = 0;
    // The bytes commit first: a reference never names a photo that is not there.
    if (const StoreCode code = photos_->add(info, bytes, t.thumbnail, id); code != kOk) return fault(code);
    // The photo's id is known only once add has returned it, so a photo that the find already
    // lists is recognised here and not before.
    if (std::any_of(refs_.begin(), refs_.end(), [&](const PhotoRef& r) { return r.photo == id; })) {
      screen_.say("The find has that photo already");
      return;
    }
    std::vector<PhotoRef> after = refs_;
    after.push_back({id, ""});
    // Only a stored change moves the bar to the new photo, which is last, and forgets the typed
    // name. After a failure the name stays.
    if (store(after)) {
      at_ = static_cast<int>(refs_.size()) - 1;
      path_.clear();
    }
  }

  void on_remove(int) {
    if (none() || !photos_) return;
    clear_message_row();
    screen_.show(kMessageRow, 3, "Remove the highlighted photo from this find? (Y/N)", kEntry);
    const int k = screen_.read_key("PHOTOS");
    clear_message_row();
    // Any key but Y, in either case, keeps the photo.
    if (k != 'Y' && k != 'y') return;
    std::vector<PhotoRef> after = refs_;
    after.erase(after.begin() + at_);
    // The bar stays at the same index, now the photo that followed. After the last of four is
    // removed, index 3 is pulled back to 2.
    if (store(after)) move_to(at_);
  }

  void on_caption(int) {
    if (none() || !photos_) return;
    std::string caption = refs_[static_cast<std::size_t>(at_)].caption;
    clear_message_row();
    const bool typed = enter_line(screen_, {kMessageRow, 3, kPhotoCaptionWidth, "Caption: ", false, kEntry}, caption);
    clear_message_row();
    if (!typed) return;
    std::string cp = utf8_to_cp437(caption);
    // The entry line scrolls and sets no limit on length, so the caption is cut here. It is cut
    // while one byte is still one character, and only then turned back into UTF-8.
    if (cp.size() > static_cast<std::size_t>(kPhotoCaptionWidth)) cp.resize(kPhotoCaptionWidth);
    std::vector<PhotoRef> after = refs_;
    after[static_cast<std::size_t>(at_)].caption = cp437_to_utf8(cp);
    store(after);
  }

  void on_large(int) {
    if (none() || !photos_) return;
    const PhotoRef ref = refs_[static_cast<std::size_t>(at_)];
    PhotoInfo info;
    std::string original;
    // Both reads come before the large window is opened, so a fault is told on the strip.
    if (StoreCode code = photos_->info(ref.photo, info); code != kOk) return fault(code);
    if (StoreCode code = photos_->original(ref.photo, original); code != kOk) return fault(code);
    Window large = screen_.open(kLarge);
    screen_.hide_cursor();
    std::string about = utf8_to_cp437(ref.caption).substr(0, static_cast<std::size_t>(kPhotoCaptionWidth));
    std::string size = std::to_string(info.width) + " x " + std::to_string(info.height);
    // A long caption beside a phone photo's size: "taken" gives way, so both are read whole.
    constexpr std::size_t kLine = 75;
    if (!info.taken.empty())
      size += (about.size() + 1 + size.size() + 8 + info.taken.size() <= kLine ? ", taken " : ", ") + info.taken;
    // The caption gets what the size text leaves of the 75 columns, less one blank. With a caption
    // of 50, a size of 11 and a date of 10, ", taken " would need 80, so ", " is used; the size
    // text is then 23 long and leaves 51, enough for the whole caption.
    about.resize(std::min(about.size(), kLine - 1 - std::min(size.size(), kLine - 1)));
    screen_.show(23, 3, about, kFrame);
    // Right-aligned: the text ends in column 77 whatever its length.
    screen_.show(23, 78 - static_cast<int>(size.size()), size, kFrame);
    if (auto pic = decoded(original, 1024)) large.show_picture(2, 2, 20, 78, pic);
    else screen_.show(11, 2, Screen::centre("(this photo cannot be shown)", 78), kFrame);
    for (;;) {
      const int k = screen_.read_key("PHOTOS");
      if (k == key::Esc || k == key::CtrlEsc) return;
      if (k != key::Enter) continue;
      // The viewer gets the stored bytes, not the reduced picture shown here, and the extension
      // comes from the stored format. The window stays open, so Enter can be pressed again.
      const std::string why = desktop::open_in_viewer(original, extension_of(info.format));
      screen_.say(why.empty() ? std::string("Opened in the viewer") : why);
    }
  }

  AppContext& ctx_;
  Screen& screen_;
  // Taken once from the current find, so every read and write of this window concerns the same
  // record.
  std::int64_t recno_;
  // Null when the store cannot keep photos.
  std::unique_ptr<PhotoStore> photos_;
  Window w_;
  // The list as last read or successfully written; store compares against it.
  std::vector<PhotoRef> refs_;
  std::map<std::int64_t, std::shared_ptr<const RgbaImage>> thumbs_;
  std::string path_;  // the last file name typed, kept when it was refused
  // Index into refs_ of the highlighted photo, 0 when there is none.
  int at_ = 0;
  bool leave_ = false;

 public:
  static constexpr RoomKey<PhotoWindow> kKeys[] = {
      {.key = key::Left, .what = "the photo before", .run = &PhotoWindow::on_left},
      {.key = key::Right, .what = "the photo after", .run = &PhotoWindow::on_right},
      {.key = key::Up, .what = "the photo above", .run = &PhotoWindow::on_up},
      {.key = key::Down, .what = "the photo below", .run = &PhotoWindow::on_down},
      {.key = key::PgUp, .what = "the ten photos before", .run = &PhotoWindow::on_page_up},
      {.key = key::PgDn, .what = "the ten photos after", .run = &PhotoWindow::on_page_down},
      {.key = key::Ins, .what = "add a photo from a file (Tab completes its name)", .run = &PhotoWindow::on_add},
      {.key = key::Del,
       .what = "remove the highlighted photo from the find, after a question",
       .run = &PhotoWindow::on_remove},
      {.key = key::Enter,
       .what = "show the highlighted photo large; there, open it in the viewer",
       .run = &PhotoWindow::on_large},
      {.key = 'E', .what = "edit the highlighted photo's caption", .run = &PhotoWindow::on_caption},
      {.key = key::CtrlZ,
       .what = "undo this run's last add, removal or caption of the find's photos (again: the one before)",
       .run = &PhotoWindow::on_undo},
      {.key = key::Esc, .what = "back to the find", .run = &PhotoWindow::on_leave},
      {.key = key::CtrlEsc, .what = "back to the find", .run = &PhotoWindow::on_leave},
  };
};

}  // namespace

void run_photo_window(AppContext& ctx) { PhotoWindow(ctx).run(); }

std::span<const KeyDoc> photo_keys() {
  // Static, so the span returned still points at living data after the call.
  static constexpr auto kDocs = key_docs(PhotoWindow::kKeys);
  return kDocs;
}

}  // namespace dt
