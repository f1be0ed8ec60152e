// The photo store over either engine: adds, the references' replacement with its change
// check and history row, check and the removal of orphans.
#include "runtime/store/photo_sql.h"

#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

#include "runtime/store/history.h"

namespace dt {

// Stores photos and each find's ordered list of references to them, using SQL run over a
// PhotoConn. add and replace_refs have the connection make the tables, open a transaction on one
// place, and end it with a commit or a rollback depending on the StoreCode so far. Lookups test
// for the photo table first, so before the first photo they answer with nothing or
// kRecordNotFound. refs_text and refs_from_text turn a list into history text and back; that
// history feeds deleted_refs and holds photos back from remove_orphans.
std::string refs_text(const std::vector<PhotoRef>& refs) {
  std::string s;
  for (const PhotoRef& r : refs) {
    // The newline goes between entries, not after the last: photo 12 "Ring" and photo 15 "Coin"
    // give "12:Ring", a newline, "15:Coin". An empty list gives empty text.
    if (!s.empty()) s += '\n';
    s += std::to_string(r.photo) + ':';
    // A newline inside a caption would start a false entry when the text is read back, so it
    // becomes a space. A colon may stay, since the reader splits at the first one.
    for (char c : r.caption) s += c == '\n' ? ' ' : c;
  }
  return s;
}

// Splits each line at its first colon, so "7:a:b" gives photo 7 with the caption "a:b". A line
// with no colon is skipped, and empty text gives an empty list.
std::vector<PhotoRef> refs_from_text(std::string_view text) {
  std::vector<PhotoRef> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
      out.push_back({std::atoll(std::string(line.substr(0, colon)).c_str()), std::string(line.substr(colon + 1))});
    // The last line has no newline after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The blob type tells the engines apart: "BLOB" takes SQLite's INTEGER PRIMARY KEY, which numbers
// rows by itself, and any other type takes bigserial. UNIQUE on sha256 backs the lookup in add, so
// the same hash cannot be stored twice.
std::vector<std::string> photo_table_sql(const PhotoNames& n) {
  return {"CREATE TABLE IF NOT EXISTS " + n.photo + " (id " +
          (n.blob == "BLOB" ? std::string("INTEGER PRIMARY KEY") : std::string("bigserial PRIMARY KEY")) +
          ", sha256 text NOT NULL UNIQUE, size bigint NOT NULL, width integer NOT NULL, height integer NOT NULL,"
          " taken text NOT NULL, latitude " +
          n.real + ", longitude " + n.real +
          ", format text NOT NULL,"
          " added text NOT NULL, bytes " +
          n.blob + " NOT NULL, thumbnail " + n.blob + " NOT NULL)"};
}

// The key (recno, n) allows one photo per place in a find. The photo column has no foreign key, so
// a reference can outlast its photo; check reports such a case.
std::vector<std::string> photo_ref_table_sql(const PhotoNames& n) {
  return {"CREATE TABLE IF NOT EXISTS " + n.ref +
              " (recno bigint NOT NULL, n integer NOT NULL, photo bigint NOT NULL, caption text NOT NULL,"
              " PRIMARY KEY (recno, n))",
          "CREATE TABLE IF NOT EXISTS " + n.history +
              " (at text NOT NULL, station text NOT NULL, recno bigint NOT NULL, before text NOT NULL,"
              " after text NOT NULL)"};
}

namespace {

// Rows arrive as text whatever the column type, and NULL reads as 0.
std::int64_t num_of(const std::optional<std::string>& v) { return v ? std::atoll(v->c_str()) : 0; }
// Keeps NULL apart from 0, so a photo without a position does not turn up at latitude 0, longitude
// 0.
std::optional<double> real_of(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return std::strtod(v->c_str(), nullptr);
}

class SqlPhotoStore final : public PhotoStore {
 public:
  SqlPhotoStore(std::unique_ptr<PhotoConn> conn, std::string station)
      : c_(std::move(conn)),
        n_(c_->names()),
        station_(std::move(station)),
        keep_days_(history_config_from_env().keep_days) {}

  bool exists() override { return c_->exists(); }
  std::string take_fault() override { return c_->take_fault(); }

  // The hash is taken from info as given, while the size stored is that of the original's bytes,
  // not info.size. The id counts only when kOk is returned, because it is set before the commit.
  StoreCode add(const PhotoInfo& info, std::string_view original, std::string_view thumbnail,
                std::int64_t& id) override {
    if (StoreCode code = c_->make(); code != kOk) return code;
    if (StoreCode code = c_->begin(PhotoPlace::Photos); code != kOk) return code;
    PhotoRows rows;
    StoreCode code = c_->run(PhotoPlace::Photos, "SELECT id FROM " + n_.photo + " WHERE sha256 = $1",
                             {PhotoParam::text(info.sha256)}, &rows);
    // The lookup and the insert's RETURNING fill the same rows, so the id is in the first cell
    // whether the photo was found or is new.
    if (code == kOk && rows.empty())
      code = c_->run(PhotoPlace::Photos,
                     "INSERT INTO " + n_.photo +
                         " (sha256, size, width, height, taken, latitude, longitude, format, added, bytes, thumbnail)"
                         " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING id",
                     {PhotoParam::text(info.sha256), PhotoParam::num(static_cast<std::int64_t>(original.size())),
                      PhotoParam::num(info.width), PhotoParam::num(info.height), PhotoParam::text(info.taken),
                      PhotoParam::real(info.latitude), PhotoParam::real(info.longitude), PhotoParam::text(info.format),
                      PhotoParam::text(now_text()), PhotoParam::blob(original), PhotoParam::blob(thumbnail)},
                     &rows);
    if (code == kOk && !rows.empty()) id = num_of(rows[0][0]);
    // The transaction is ended on failure too, as a rollback. The first failure is what the caller
    // gets; the result of ending matters only when the statements succeeded.
    const StoreCode ended = c_->end(PhotoPlace::Photos, code == kOk);
    return code != kOk ? code : ended;
  }

  StoreCode refs(std::int64_t recno, std::vector<PhotoRef>& out) override {
    out.clear();
    if (!c_->exists()) return kOk;
    return read_refs(recno, out);
  }

  StoreCode all_refs(std::vector<PlacedRef>& out) override {
    out.clear();
    if (!c_->exists()) return kOk;
    PhotoRows rows;
    StoreCode code =
        c_->run(PhotoPlace::Finds, "SELECT recno, n, photo, caption FROM " + n_.ref + " ORDER BY recno, n", {}, &rows);
    for (auto& r : rows)
      out.push_back({num_of(r[0]), static_cast<int>(num_of(r[1])), {num_of(r[2]), r[3].value_or("")}});
    return code;
  }

  // A list over the limit of 20 is refused before the database is touched. Any code but kOk from
  // the inner step, kPhotosChanged and kRecordNotFound included, rolls the transaction back.
  StoreCode replace_refs(std::int64_t recno, const std::vector<PhotoRef>& before,
                         const std::vector<PhotoRef>& after) override {
    if (after.size() > static_cast<std::size_t>(kMaxPhotosPerFind)) return kAccessDenied;
    if (StoreCode code = c_->make(); code != kOk) return code;
    if (StoreCode code = c_->begin(PhotoPlace::Finds); code != kOk) return code;
    const StoreCode code = replace_in_transaction(recno, before, after);
    const StoreCode ended = c_->end(PhotoPlace::Finds, code == kOk);
    return code != kOk ? code : ended;
  }

  StoreCode deleted_refs(std::int64_t recno, std::int64_t since, std::vector<PhotoRef>& out) override {
    out.clear();
    if (!c_->exists()) return kOk;
    // exists() speaks only for the photo table, so the history table is made here if needed before
    // it is queried.
    if (StoreCode code = c_->make(); code != kOk) return code;
    // The delete trigger's rows name the station 'delete' and have no list after; a later row
    // of the same find (its list changed again) means the list it had when deleted was empty.
    const std::string newest = n_.blob == "BLOB" ? "rowid DESC" : "at DESC, ctid DESC";
    PhotoRows rows;
    const StoreCode code = c_->run(
        PhotoPlace::Finds,
        "SELECT at, station, before, after FROM " + n_.history + " WHERE recno = $1 ORDER BY " + newest + " LIMIT 1",
        {PhotoParam::num(recno)}, &rows);
    if (code != kOk || rows.empty()) return code;
    const auto& r = rows[0];
    // Times are compared as text, which relies on their form sorting in time order. When any of
    // the three conditions fails, the result is kOk with an empty list.
    if (r[1].value_or("") == "delete" && r[3].value_or("").empty() && r[0].value_or("") >= history_time(since))
      out = refs_from_text(r[2].value_or(""));
    return kOk;
  }

  StoreCode info(std::int64_t id, PhotoInfo& out) override {
    PhotoRows rows;
    if (!c_->exists()) return kRecordNotFound;
    StoreCode code = c_->run(PhotoPlace::Photos,
                             "SELECT id, sha256, size, width, height, taken, latitude, longitude, format FROM " +
                                 n_.photo + " WHERE id = $1",
                             {PhotoParam::num(id)}, &rows);
    if (code != kOk) return code;
    if (rows.empty()) return kRecordNotFound;
    const auto& r = rows[0];
    // The values are placed by position, so the column order in the SELECT and the field order in
    // PhotoInfo must change together.
    out = {num_of(r[0]),
           r[1].value_or(""),
           num_of(r[2]),
           static_cast<int>(num_of(r[3])),
           static_cast<int>(num_of(r[4])),
           r[5].value_or(""),
           real_of(r[6]),
           real_of(r[7]),
           r[8].value_or("")};
    return kOk;
  }

  StoreCode ids(std::vector<std::int64_t>& out) override {
    out.clear();
    if (!c_->exists()) return kOk;
    PhotoRows rows;
    const StoreCode code = c_->run(PhotoPlace::Photos, "SELECT id FROM " + n_.photo + " ORDER BY id", {}, &rows);
    for (auto& r : rows) out.push_back(num_of(r[0]));
    return code;
  }

  StoreCode original(std::int64_t id, std::string& out) override { return blob("bytes", id, out); }
  StoreCode thumbnail(std::int64_t id, std::string& out) override { return blob("thumbnail", id, out); }

  StoreCode check(PhotoCheck& out, const Hash& sha256) override {
    out = {};
    if (!c_->exists()) return kOk;
    std::vector<std::int64_t> ids;
    std::set<std::int64_t> referenced, named;
    if (StoreCode code = gather(ids, referenced, named); code != kOk) return code;
    out.photos = static_cast<std::int64_t>(ids.size());
    // Reads one original at a time, so memory holds a single photo's bytes and not the whole
    // store.
    for (std::int64_t id : ids) {
      PhotoRows rows;
      if (StoreCode code = c_->run(PhotoPlace::Photos, "SELECT sha256, bytes FROM " + n_.photo + " WHERE id = $1",
                                   {PhotoParam::num(id)}, &rows);
          code != kOk)
        return code;
      // No row here means the photo went after the ids were listed, and that is not counted as a
      // fault.
      if (!rows.empty() && sha256(rows[0][1].value_or("")) != rows[0][0].value_or(""))
        out.faults.push_back("photo " + std::to_string(id) + ": its bytes do not match their SHA-256");
      // Counts by references alone. Photos that only a history row names are included, so this can
      // be higher than what remove_orphans takes away.
      if (!referenced.contains(id)) ++out.orphans;
    }
    const std::set<std::int64_t> stored(ids.begin(), ids.end());
    std::vector<PlacedRef> refs;
    if (StoreCode code = all_refs(refs); code != kOk) return code;
    // In "find 7 photo 2: photo 31 is missing", 2 is the place in the find's list and 31 the id
    // that is not stored.
    for (const PlacedRef& r : refs)
      if (!stored.contains(r.ref.photo))
        out.faults.push_back("find " + std::to_string(r.recno) + " photo " + std::to_string(r.n) + ": photo " +
                             std::to_string(r.ref.photo) + " is missing");
    return kOk;
  }

  StoreCode remove_orphans(std::int64_t& removed) override {
    removed = 0;
    if (!c_->exists()) return kOk;
    std::vector<std::int64_t> ids;
    std::set<std::int64_t> referenced, named;
    if (StoreCode code = gather(ids, referenced, named); code != kOk) return code;
    if (StoreCode code = c_->begin(PhotoPlace::Photos); code != kOk) return code;
    StoreCode code = kOk;
    for (std::int64_t id : ids) {
      // With photos 1, 2 and 3, a reference to 1 and a history row naming 3, only 2 is deleted and
      // removed becomes 1.
      if (referenced.contains(id) || named.contains(id)) continue;
      code = c_->run(PhotoPlace::Photos, "DELETE FROM " + n_.photo + " WHERE id = $1", {PhotoParam::num(id)}, nullptr);
      if (code != kOk) break;
      ++removed;
    }
    const StoreCode ended = c_->end(PhotoPlace::Photos, code == kOk);
    // A failed delete or commit leaves no deletion in force, so the count goes back to 0.
    if (code != kOk || ended != kOk) removed = 0;
    return code != kOk ? code : ended;
  }

 private:
  static std::string now_text() { return history_time(std::time(nullptr)); }

  // Does not test whether the tables exist; callers do that first. The place is not returned, as
  // the position in the list stands for it.
  StoreCode read_refs(std::int64_t recno, std::vector<PhotoRef>& out) {
    out.clear();
    PhotoRows rows;
    StoreCode code = c_->run(PhotoPlace::Finds, "SELECT photo, caption FROM " + n_.ref + " WHERE recno = $1 ORDER BY n",
                             {PhotoParam::num(recno)}, &rows);
    for (auto& r : rows) out.push_back({num_of(r[0]), r[1].value_or("")});
    return code;
  }

  // Runs inside the caller's transaction, so the comparison, the new rows and the history row
  // succeed or fail together.
  StoreCode replace_in_transaction(std::int64_t recno, const std::vector<PhotoRef>& before,
                                   const std::vector<PhotoRef>& after) {
    PhotoRows rows;
    // Confirms the find is there and, with the engine's lock_row suffix, holds its row until the
    // transaction ends, so no other station can change the list between the comparison and the
    // writes.
    StoreCode code = c_->run(PhotoPlace::Finds, "SELECT recno FROM " + n_.finds + " WHERE recno = $1" + n_.lock_row,
                             {PhotoParam::num(recno)}, &rows);
    if (code != kOk) return code;
    if (rows.empty()) return kRecordNotFound;
    std::vector<PhotoRef> now;
    if (code = read_refs(recno, now); code != kOk) return code;
    // Order and captions count as well as ids, so a list another station merely reordered is
    // refused too.
    if (now != before) return kPhotosChanged;
    // An unchanged list writes nothing and leaves no history row.
    if (now == after) return kOk;
    // The old rows go first because the new ones reuse places from 1 up and would collide on the
    // key (recno, n).
    code = c_->run(PhotoPlace::Finds, "DELETE FROM " + n_.ref + " WHERE recno = $1", {PhotoParam::num(recno)}, nullptr);
    for (std::size_t i = 0; code == kOk && i < after.size(); ++i)
      code = c_->run(PhotoPlace::Finds, "INSERT INTO " + n_.ref + " (recno, n, photo, caption) VALUES ($1, $2, $3, $4)",
                     {PhotoParam::num(recno), PhotoParam::num(static_cast<std::int64_t>(i + 1)),
                      PhotoParam::num(after[i].photo), PhotoParam::text(after[i].caption)},
                     nullptr);
    if (code != kOk) return code;
    const std::string b = refs_text(before), a = refs_text(after);
    // Kept as long as the files' own history: a photo a row names stays for an undo.
    const std::string oldest = history_time(std::time(nullptr) - static_cast<std::int64_t>(keep_days_) * 86400);
    code =
        c_->run(PhotoPlace::Finds, "DELETE FROM " + n_.history + " WHERE at < $1", {PhotoParam::text(oldest)}, nullptr);
    if (code != kOk) return code;
    return c_->run(PhotoPlace::Finds,
                   "INSERT INTO " + n_.history + " (at, station, recno, before, after) VALUES ($1, $2, $3, $4, $5)",
                   {PhotoParam::text(now_text()), PhotoParam::text(station_), PhotoParam::num(recno),
                    PhotoParam::text(b), PhotoParam::text(a)},
                   nullptr);
  }

  // Every photo's id, those the references name, and those a history row names.
  StoreCode gather(std::vector<std::int64_t>& ids, std::set<std::int64_t>& referenced, std::set<std::int64_t>& named) {
    PhotoRows rows;
    if (StoreCode code = c_->run(PhotoPlace::Photos, "SELECT id FROM " + n_.photo + " ORDER BY id", {}, &rows);
        code != kOk)
      return code;
    for (auto& r : rows) ids.push_back(num_of(r[0]));
    // A query may append to the rows it is given, so they are emptied before each reuse.
    rows.clear();
    if (StoreCode code = c_->run(PhotoPlace::Finds, "SELECT DISTINCT photo FROM " + n_.ref, {}, &rows); code != kOk)
      return code;
    for (auto& r : rows) referenced.insert(num_of(r[0]));
    rows.clear();
    if (StoreCode code = c_->run(PhotoPlace::Finds, "SELECT before, after FROM " + n_.history, {}, &rows); code != kOk)
      return code;
    // Both sides of a change count, since undoing it may need photos from the list before as well
    // as the one after.
    for (auto& r : rows)
      for (const auto& side : r)
        for (const PhotoRef& ref : refs_from_text(side.value_or(""))) named.insert(ref.photo);
    return kOk;
  }

  // The column name is joined into the SQL because a parameter can stand only for a value; it
  // comes from the two literals in original and thumbnail. A missing table and a missing row both
  // give kRecordNotFound.
  StoreCode blob(const char* column, std::int64_t id, std::string& out) {
    out.clear();
    if (!c_->exists()) return kRecordNotFound;
    PhotoRows rows;
    StoreCode code =
        c_->run(PhotoPlace::Photos, std::string("SELECT ") + column + " FROM " + n_.photo + " WHERE id = $1",
                {PhotoParam::num(id)}, &rows);
    if (code != kOk) return code;
    if (rows.empty()) return kRecordNotFound;
    out = rows[0][0].value_or("");
    return kOk;
  }

  // Must stay declared ahead of n_, which is initialized from it and refers to names the
  // connection owns.
  std::unique_ptr<PhotoConn> c_;
  const PhotoNames& n_;
  std::string station_;
  int keep_days_;
};

}  // namespace

std::unique_ptr<PhotoStore> make_photo_store(std::unique_ptr<PhotoConn> conn, std::string station) {
  return std::make_unique<SqlPhotoStore>(std::move(conn), std::move(station));
}

}  // namespace dt
