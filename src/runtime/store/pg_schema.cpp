// The PostgreSQL file's schema: made by CREATE with each object's defining text as its
// comment, checked against the layout at every opening, and BUILD.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/store/pg_connect.h"
#include "runtime/store/pg_file.h"
#include "runtime/store/pg_wait.h"
#include "runtime/store/stored_text.h"

namespace dt {

// The column list in the very form check_schema's string_agg builds from the catalog: name, type,
// collation, joined by commas. A string field NAME and a number QTY give `recno bigint -,NAME text
// "C",QTY bigint -`. Order counts, as both sides are compared as whole strings.
std::string PgFile::table_signature(bool with_memo) const {
  std::string s = "recno bigint -";
  for (int c : cols_)
    if (with_memo || c != memo_)
      s += std::string(",") + field(c).label + (field(c).type == FieldType::String ? " text \"C\"" : " bigint -");
  return s;
}

// One query fetches the table, whatever is named after it with an underscore, and their triggers;
// the rest is comparison in memory. The table is judged first, since its faults end the check, and
// the parts after it, with the ones to make again left in redo_.
StoreCode PgFile::check_schema(std::vector<std::string>* wrong) {
  PgParams p;
  p.text(schema_);
  p.text(base_);
  PgResult r;
  StoreCode code = query(
      "SELECT c.relname, coalesce(obj_description(c.oid, 'pg_class'), ''), coalesce(i.indisvalid, true), "
      "(SELECT string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || "
      "  CASE WHEN a.attcollation = 0 THEN '-' ELSE a.attcollation::regcollation::text END, ',' ORDER BY a.attnum) "
      "  FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), c.oid::text "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace LEFT JOIN pg_index i ON i.indexrelid = c.oid "
      "WHERE n.nspname = $1 AND (c.relname = $2 OR left(c.relname, length($2) + 1) = $2 || '_') "
      "UNION ALL SELECT t.tgname, '', t.tgenabled <> 'D', '', '' FROM pg_trigger t JOIN pg_class c ON c.oid = "
      "t.tgrelid "
      "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND (c.relname = $2 OR "
      "left(c.relname, length($2) + 1) = $2 || '_') AND NOT t.tgisinternal",
      p, r);
  if (code != kOk) return code;
  struct Found {
    std::string comment, signature;
    bool valid;
  };
  std::vector<std::pair<std::string, Found>> objs;
  for (int i = 0; i < r.rows(); ++i)
    objs.push_back({r.get(i, 0), {r.get(i, 1), r.null(i, 3) ? "" : r.get(i, 3), std::strcmp(r.get(i, 2), "t") == 0}});
  auto find = [&](const std::string& name) -> const Found* {
    for (const auto& o : objs)
      if (o.first == name) return &o.second;
    return nullptr;
  };
  const Found* t = find(base_);
  // Nothing at all means no file; parts without their table mean a damaged one.
  if (!t) return objs.empty() ? kFileNotFound : kFileDamaged;
  for (int i = 0; i < r.rows(); ++i)
    if (base_ == r.get(i, 0)) oid_ = r.get(i, 4);
  if (t->comment.empty()) return kNotADataFile;  // a table of someone else's: never touched
  if (t->comment != plain(core_.table_sql())) return kFileDamaged;
  // A second try without the memo column tells a table that lacks just that from one whose columns
  // differ otherwise.
  if (t->signature != table_signature())
    return memo_ >= 0 && t->signature == table_signature(false) ? kMemoNotFound : kFileDamaged;
  if (core_.has_companion()) core_.set_companion_present(find(dialect_.object_name(SqlPart::Companion)));
  return core_.check_parts(
      [&](const SchemaObject& o) {
        // The query gives triggers an empty comment, so for them being there and enabled is
        // enough; tables and indexes must also carry the expected text.
        const Found* f = find(o.name);
        return noted(f && f->valid && (o.kind == SchemaObject::Trigger || f->comment == plain(o.sql)), o, wrong);
      },
      [&] { return kept_rows(); }, &redo_);
}

// For a caller that wants the list of faults: parts to rebuild are a finding here, not a failure,
// so that code becomes kOk while the others pass through.
StoreCode PgFile::schema_faults(std::vector<std::string>& wrong) {
  const StoreCode code = check_schema(&wrong);
  return code == kKeyFileRebuild ? kOk : code;
}

// Takes out the schema prefix wherever it stands, so `"s1"."T"` becomes `"T"`. Comments are
// written and compared in this form, which keeps them equal whatever the schema is called.
std::string PgFile::plain(std::string sql) const {
  const std::string q = SqlCore::quote(schema_) + ".";
  for (std::size_t at; (at = sql.find(q)) != std::string::npos;) sql.erase(at, q.size());
  return sql;
}

std::string PgFile::comment_sql(const char* kind, const std::string& name, const std::string& sql) const {
  const std::string text = plain(sql);
  char* lit = PQescapeLiteral(conn_, text.c_str(), text.size());
  std::string s = std::string("COMMENT ON ") + kind + " " + name + " IS " + (lit ? lit : "''");
  PQfreemem(lit);
  return s;
}

// Each object's COMMENT follows the statement that makes it, triggers excepted, as check_schema
// compares no text for them.
std::vector<std::string> PgFile::companion_sql(const std::vector<bool>* redo) const {
  return core_.parts_sql(redo, [&](const SchemaObject& o, std::vector<std::string>& out) {
    if (o.kind != SchemaObject::Trigger)
      out.push_back(comment_sql(o.kind == SchemaObject::Index ? "INDEX" : "TABLE", dialect_.qualified(o.name), o.sql));
  });
}

// Counts as a user of the session while it works, so each way out after a successful acquire()
// passes release().
StoreCode PgFile::create() {
  StoreCode code = s_->acquire();
  if (code != kOk) return code;
  code = resolve_schema();
  if (code == kOk) {
    PgParams p;
    p.text(schema_);
    p.text(base_);
    PgResult r;
    // A leftover part blocks the name too: with base `orders`, a lone `orders_x` already answers
    // kFileExists.
    code = query(
        "SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
        "(c.relname = $2 OR left(c.relname, length($2) + 1) = $2 || '_')",
        p, r);
    if (code == kOk && r.rows() > 0) code = kFileExists;
  }
  if (code == kOk) {
    // One transaction: a failure or a crash leaves no half-made file, and a second station
    // creating at the same moment gets "exists".
    code = begin();
    std::vector<std::string> v{core_.table_sql(), comment_sql("TABLE", dialect_.table(), core_.table_sql())};
    for (auto& s : companion_sql(nullptr)) v.push_back(std::move(s));
    for (const auto& s : v)
      if (code == kOk) code = exec(s);
    code = finish(code);
  }
  s_->release();
  return code;
}

// Makes again only the parts check_schema marked, in one transaction, then checks the result. It
// needs the file open in exclusive mode and ends any running pass first.
StoreCode PgFile::build() {
  if (!open_) return kFileNotOpen;
  if (!exclusive_) return kAccessDenied;
  end_stream();
  StoreCode code = check_schema();  // what is missing or damaged: only that is made again
  // A fault in the table itself is returned before anything is changed; BUILD mends only the parts
  // around it.
  if (code != kOk && code != kKeyFileRebuild) return code;
  // A copy, because check_schema hands redo_ out to be written and this list must hold for the
  // steps below.
  const std::vector<bool> redo = redo_;
  code = begin();
  if (code != kOk) return code;  // nothing made: the session's statements stand
  for (const auto& s : companion_sql(&redo))
    if (code == kOk) code = exec(s);
  // Words are filled in by the program only when their part was just made again, and inside the
  // same transaction.
  if (code == kOk && core_.words_by_program() && core_.remakes(&redo, SqlPart::Text)) code = fill_words();
  code = finish(code);
  text_dropped_ = false;
  // ask_ahead sends by name whatever this set lists, so it has to be emptied along with the
  // server's own statements.
  s_->prepared.clear();
  // Statements left prepared on the server would refuse the names made again.
  const StoreCode dropped = exec("DEALLOCATE ALL");
  // The build's own failure is reported ahead of one from DEALLOCATE.
  if (code != kOk) return code;
  if (dropped != kOk) return dropped;
  return check_schema();
}

}  // namespace dt
