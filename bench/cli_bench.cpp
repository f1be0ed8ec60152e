// Export and import of the finds through the real program, side by side with the plain
// clients in the same run: `digtally export finds` against `sqlite3 -csv` printing the same
// columns in the same key order, `digtally import finds` into an empty directory against the
// sqlite3 shell's `.import` of the same file into a FINDS.DAT with the program's schema
// (indexes, kept-totals triggers, memo, free-slot and hold tables), and with --pg CONNINFO the
// same pair on PostgreSQL against psql's \copy; `digtally backup` of the six files against the
// shell's `.backup` of each. Wall time and the peak memory of each child, and the backup's size.
//
//   digtally_cli_bench [CACHE_DIR] [--pg CONNINFO [--pg-only]] [SIZE...]   (default size 1000000)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_files.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs argv in dir with stdin from `in` and stdout to `out` (empty: /dev/null), extra
// environment settings added; the child's wall time and peak resident size.
Ran run(const std::vector<std::string>& argv, const fs::path& dir, const std::string& out = "",
        const std::vector<std::string>& env = {}, const std::string& in = "") {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    if (!in.empty()) {
      const int i = open(in.c_str(), O_RDONLY);
      dup2(i, 0);
    }
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Ran r;
  int st = 0;
  rusage u{};
  wait4(pid, &st, 0, &u);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kb = u.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (r.status != 0) std::fprintf(stderr, "%s: exit status %d\n", argv[0].c_str(), r.status);
  return r;
}

Ran best_of(int n, const std::function<Ran()>& f) {
  Ran best;
  best.seconds = 1e300;
  for (int i = 0; i < n; ++i) {
    const Ran r = f();
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

// Within the time ratio and the peak memory (the bulk import's page cache is sized for its work).
void line(const char* what, const Ran& ours, const Ran& theirs, const char* them, double limit, double mib = 50) {
  const double ratio = ours.seconds / theirs.seconds;
  std::printf("%-24s program %8.2f s (%6.1f MiB)   %-16s %8.2f s (%6.1f MiB)   %5.2fx  (limit %.2fx: %s)\n", what,
              ours.seconds, ours.peak_kb / 1024.0, them, theirs.seconds, theirs.peak_kb / 1024.0, ratio, limit,
              ratio <= limit && ours.peak_kb < mib * 1024 ? "ok" : "OVER");
  std::fflush(stdout);
}

// The export's columns as the sqlite3 shell prints them, through the same key.
const char* kSqliteExport =
    "SELECT date(2378857.5 + \"DATE\"), rtrim(\"LOCATION\"), rtrim(\"FIND\"), rtrim(\"DETECTOR\"), \"DEPTH\", "
    "printf('%.2f', \"VALUE\" / 100.0), n.\"NOTES\" FROM \"FIN\" LEFT JOIN \"FIN_NOTES\" n USING (recno) WHERE "
    "(\"DATE\"<>0 OR \"LOCATION\"<>'               ' OR \"FIND\"<>'                    ' OR "
    "\"DETECTOR\"<>'                    ' OR \"DEPTH\"<>0 OR \"VALUE\"<>0) "
    "ORDER BY \"DATE\", \"LOCATION\", \"FIND\", \"DETECTOR\", \"DEPTH\", \"VALUE\", recno";

// The shell's .import into a view whose INSTEAD OF trigger does what the import does: the
// text forms to day numbers and cents, the next record number, the memo into its table.
const char* kSqliteImport = R"(PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
CREATE TEMP VIEW imp("DATE","LOCATION","FIND","DETECTOR","DEPTH","VALUE","NOTES") AS SELECT NULL,NULL,NULL,NULL,NULL,NULL,NULL;
CREATE TEMP TRIGGER imp_ins INSTEAD OF INSERT ON imp BEGIN
  INSERT INTO "FIN"(recno,"DATE","LOCATION","FIND","DETECTOR","DEPTH","VALUE") VALUES((SELECT coalesce(max(recno),0)+1 FROM "FIN"),
    CASE WHEN NEW."DATE"='' THEN 0 ELSE CAST(julianday(NEW."DATE") - 2378857.5 AS INTEGER) END,
    substr(NEW."LOCATION"||'               ',1,15), substr(NEW."FIND"||'                    ',1,20),
    substr(NEW."DETECTOR"||'                    ',1,20), CAST(NEW."DEPTH" AS INTEGER), CAST(round(NEW."VALUE"*100) AS INTEGER));
  INSERT INTO "FIN_NOTES" SELECT (SELECT max(recno) FROM "FIN"), NEW."NOTES" WHERE NEW."NOTES"<>'';
END;
.import --csv --skip 1 finds.csv imp
)";

const char* kPgExport =
    "\\copy (SELECT to_char(date '1800-12-28' + \"DATE\"::int, 'YYYY-MM-DD'), rtrim(\"LOCATION\"), rtrim(\"FIND\"), "
    "rtrim(\"DETECTOR\"), \"DEPTH\", to_char(\"VALUE\" / 100.0, 'FM9999990.00'), \"NOTES\" FROM \"FINDS\" WHERE "
    "(\"DATE\" <> 0 OR \"LOCATION\" <> '               ' OR \"FIND\" <> '                    ' OR "
    "\"DETECTOR\" <> '                    ' OR \"DEPTH\" <> 0 OR \"VALUE\" <> 0) ORDER BY \"DATE\", "
    "lower(\"LOCATION\"), "
    "lower(\"FIND\"), lower(\"DETECTOR\"), \"DEPTH\", \"VALUE\", recno) TO 'pg.csv' CSV HEADER";

// psql's \copy into a staging table, then one INSERT into the program's table (its indexes and
// kept-totals trigger) with the same conversions, all in one transaction.
const char* kPgImport = R"(BEGIN;
CREATE TEMP TABLE imp("DATE" text, "LOCATION" text, "FIND" text, "DETECTOR" text, "DEPTH" text, "VALUE" text, "NOTES" text);
\copy imp FROM 'finds.csv' CSV HEADER
INSERT INTO "FINDS"(recno, "DATE", "LOCATION", "FIND", "DETECTOR", "DEPTH", "VALUE", "NOTES")
  SELECT row_number() OVER (), CASE WHEN "DATE" = '' THEN 0 ELSE "DATE"::date - date '1800-12-28' END,
    rpad("LOCATION", 15), rpad("FIND", 20), rpad("DETECTOR", 20), "DEPTH"::bigint, round("VALUE"::numeric * 100)::bigint,
    coalesce("NOTES", '') FROM imp;
COMMIT;
)";

std::uintmax_t bytes_under(const fs::path& dir) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// `digtally backup` of the six files against the sqlite3 shell's `.backup` of each (the
// online backup API in one step, no check of the copy).
void backup_pair(const std::string& program, const fs::path& src, const fs::path& work) {
  const fs::path ours = work / "backups", theirs = work / "shell-backup";
  const Ran bk = best_of(2, [&] {
    fs::remove_all(ours);
    return run({program, "backup", ours.string()}, src);
  });
  const Ran sh = best_of(2, [&] {
    fs::remove_all(theirs);
    fs::create_directories(theirs);
    return run(
        {"sh", "-c", "for f in *.DAT; do sqlite3 \"$f\" \".backup '" + theirs.string() + "/$f'\" || exit 1; done"},
        src);
  });
  line("backup, six files", bk, sh, "sqlite3 .backup", 3.0);
  std::printf("%-24s program %8.1f MiB             sqlite3 .backup %8.1f MiB\n", "backup size",
              static_cast<double>(bytes_under(ours)) / (1 << 20), static_cast<double>(bytes_under(theirs)) / (1 << 20));
  std::fflush(stdout);
}

std::string with_schema(const std::string& conninfo, const std::string& schema) {
  return conninfo + " options='-csearch_path=" + schema + "'";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path cache = "/tmp/digtally-bench";
  std::string pg;
  bool pg_only = false;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pg" && i + 1 < argc) pg = argv[++i];
    else if (a == "--pg-only") pg_only = true;
    else if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0]))) sizes.push_back(std::atol(a.c_str()));
    else if (!a.empty()) cache = a;
  }
  if (sizes.empty()) sizes = {1000000};
  const std::string program = DIGTALLY_BINARY;
  for (long n : sizes) {
    const fs::path src = bench::user_files(cache, n);
    const fs::path work = cache / ("cli-" + std::to_string(n));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::create_directories(work / "shell");
    std::ofstream(work / "shell" / "header.csv") << "DATE\r\n";
    if (pg_only) {
      run({program, "export", "finds", "-o", (work / "finds.csv").string()}, src);
    } else {
      std::printf("\n== %ld finds: export and import (SQLite files in %s) ==\n", n, work.c_str());
      std::fflush(stdout);
      const Ran ex = best_of(2, [&] {
        return run({program, "export", "finds", "-o", (work / "finds.csv").string()}, src);
      });
      const Ran sq = best_of(2, [&] {
        return run({"sqlite3", "-csv", "-readonly", (src / "FINDS.DAT").string(), kSqliteExport}, work,
                   (work / "sq.csv").string());
      });
      line("export by date", ex, sq, "sqlite3 -csv", 1.5);

      fs::create_directories(work / "prog");
      const Ran im = run({program, "import", "finds", (work / "finds.csv").string()}, work / "prog");
      // The shell's target: the program's own empty FINDS.DAT.
      run({program, "import", "finds", "header.csv"}, work / "shell");
      fs::copy_file(work / "finds.csv", work / "shell" / "finds.csv");
      std::ofstream(work / "shell" / "imp.sql") << kSqliteImport;
      const Ran sh = run({"sqlite3", "FINDS.DAT"}, work / "shell", "", {}, (work / "shell" / "imp.sql").string());
      line("import, empty directory", im, sh, "sqlite3 .import", 0.35, 300);
      backup_pair(program, src, work);
    }
    if (!pg.empty()) {
      const std::string schema = bench::pg_schema(n), imp = "digtally_cli_bench_" + std::to_string(n),
                        anchor = imp + "_psql";
      auto psql = [&](const std::string& sch, const std::string& cmd, const std::string& in = "") {
        std::vector<std::string> a{"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", with_schema(pg, sch)};
        if (!cmd.empty()) a.insert(a.end(), {"-c", cmd});
        return run(a, work, "", {}, in);
      };
      std::printf("== the same on PostgreSQL, schemas %s, %s and %s ==\n", schema.c_str(), imp.c_str(), anchor.c_str());
      std::fflush(stdout);
      if (run({"psql", "-X", "-At", with_schema(pg, schema), "-c", "SELECT 1 FROM \"FINDS\" LIMIT 1"}, work).status !=
          0) {
        psql("", "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
        run({program, "copy", src.string(), with_schema(pg, schema)}, work);
      }
      const std::vector<std::string> on_src{"DIGTALLY_DATABASE=" + with_schema(pg, schema)};
      const Ran pex = best_of(2, [&] {
        return run({program, "export", "finds", "-o", (work / "pgp.csv").string()}, work, "", on_src);
      });
      const Ran pcp = best_of(2, [&] { return psql(schema, kPgExport); });
      line("export by date", pex, pcp, "psql \\copy", 1.5);

      psql("", "DROP SCHEMA IF EXISTS " + imp + " CASCADE; CREATE SCHEMA " + imp + "; DROP SCHEMA IF EXISTS " + anchor +
                   " CASCADE; CREATE SCHEMA " + anchor);
      const Ran pim = run({program, "import", "finds", (work / "finds.csv").string()}, work, "",
                          {"DIGTALLY_DATABASE=" + with_schema(pg, imp)});
      run({program, "import", "finds", (work / "shell" / "header.csv").string()}, work, "",
          {"DIGTALLY_DATABASE=" + with_schema(pg, anchor)});
      std::ofstream(work / "pgimp.sql") << kPgImport;
      const Ran pin = psql(anchor, "", (work / "pgimp.sql").string());
      line("import, empty schema", pim, pin, "psql \\copy", 2.0);
      psql("", "DROP SCHEMA IF EXISTS " + imp + " CASCADE; DROP SCHEMA IF EXISTS " + anchor + " CASCADE");
    }
    fs::remove_all(work);
  }
  return 0;
}
