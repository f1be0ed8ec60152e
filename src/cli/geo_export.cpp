/*
 * Writes the finds that have a position as one GeoJSON, KML or GPX document. export_geo opens the
 * store and starts a GeoWriter, then each_geo_find turns the records into GeoFinds and hands them
 * to add(), which appends each to a text buffer in the chosen format. The buffer goes out at
 * begin, at end and whenever it reaches the threshold, so its size does not grow with the log. The
 * store's code and the result of the writing are kept apart until end_export gets both.
 */
#include "cli/geo_export.h"

#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "cli/export.h"
#include "cli/station.h"
#include "runtime/store/errors.h"
#include "runtime/value/shown_text.h"

namespace dt::cli {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;  // bytes gathered before a write

// Begins with a comma, so the object must already hold a member; in geojson() that is RECORD.
void json_member(std::string& out, const char* name) {
  out += ",\"";
  out += name;
  out += "\":";
}

// The text a reader of a GPS file sees as the waypoint's description.
std::string summary(const GeoFind& f) {
  // Only fields with text are added: record 17 with nothing but a depth of 6 reads "#17, 6 in".
  std::string s = "#" + std::to_string(f.record);
  for (const char* label : {"DATE", "LOCATION", "DETECTOR"})
    if (!f.field(label).empty()) s += ", " + f.field(label);
  if (!f.field("DEPTH").empty()) s += ", " + f.field("DEPTH") + " in";
  if (!f.field("VALUE").empty()) s += ", value " + f.field("VALUE");
  return s;
}

std::string metres(double m) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", m);
  return b;
}

// An empty text writes no element at all, so a find without notes has no cmt. The name goes out
// unescaped and must be a plain tag name.
void xml_element(std::string& out, const char* name, const std::string& text) {
  if (text.empty()) return;
  out += '<';
  out += name;
  out += '>';
  append_xml_text(out, text);
  out += "</";
  out += name;
  out += ">";
}

}  // namespace

// The buffer is emptied even when the write fails, so the result is the only trace of the fault
// and callers have to pass it on.
bool GeoWriter::flush() {
  const bool ok = std::fwrite(buf_.data(), 1, buf_.size(), out_) == buf_.size();
  buf_.clear();
  return ok;
}

bool GeoWriter::begin() {
  switch (format_) {
    case GeoFormat::GeoJson: buf_ += "{\"type\":\"FeatureCollection\",\"features\":["; break;
    case GeoFormat::Kml:
      buf_ +=
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
          "<Document><name>Finds</name>\n";
      break;
    case GeoFormat::Gpx:
      buf_ +=
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"digtally\" "
          "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
      break;
  }
  return flush();
}

void GeoWriter::geojson(const GeoFind& f) {
  // JSON allows no comma after the last item, so the separator goes in front of each find but the
  // first. This works because add() raises count_ only after the find is written.
  buf_ += count_ ? ",\n" : "\n";
  buf_ += "{\"type\":\"Feature\",\"id\":" + std::to_string(f.record);
  buf_ += ",\"geometry\":{\"type\":\"Point\",\"coordinates\":[";
  // GeoJSON puts longitude before latitude, as KML does below; GPX names the two instead.
  append_degrees(buf_, f.lon);
  buf_ += ',';
  append_degrees(buf_, f.lat);
  buf_ += "]},\"properties\":{\"RECORD\":" + std::to_string(f.record);
  for (const GeoField& field : f.fields) {
    json_member(buf_, field.label);
    if (field.number) append_json_number(buf_, field.text);
    else append_json_string(buf_, field.text);
  }
  json_member(buf_, "ACCURACY");
  // An accuracy of 0 means not known and becomes null, so the member is there in every feature.
  // KML leaves it out instead.
  if (f.accuracy > 0) buf_ += metres(f.accuracy);
  else buf_ += "null";
  json_member(buf_, "FIXED_BY");
  append_json_string(buf_, f.fixed_by);
  json_member(buf_, "SCHEME_REF");
  append_json_string(buf_, f.scheme_ref);
  json_member(buf_, "STATUS");
  append_json_string(buf_, f.status);
  buf_ += "}}";
}

void GeoWriter::kml(const GeoFind& f) {
  buf_ += "<Placemark id=\"find" + std::to_string(f.record) + "\"><name>";
  const std::string& item = f.field("FIND");
  // A find without an item name is shown by its record number, as in GPX.
  append_xml_text(buf_, item.empty() ? "#" + std::to_string(f.record) : item);
  buf_ += "</name><description>";
  append_xml_text(buf_, summary(f));
  buf_ += "</description><ExtendedData>";
  // Only the value is escaped; the name has to be a plain label.
  auto data = [&](const char* name, const std::string& value) {
    buf_ += "<Data name=\"";
    buf_ += name;
    buf_ += "\"><value>";
    append_xml_text(buf_, value);
    buf_ += "</value></Data>";
  };
  data("RECORD", std::to_string(f.record));
  for (const GeoField& field : f.fields) data(field.label, field.text);
  if (f.accuracy > 0) data("ACCURACY", metres(f.accuracy));
  data("FIXED_BY", f.fixed_by);
  data("SCHEME_REF", f.scheme_ref);
  data("STATUS", f.status);
  buf_ += "</ExtendedData><Point><coordinates>";
  append_degrees(buf_, f.lon);
  buf_ += ',';
  append_degrees(buf_, f.lat);
  buf_ += "</coordinates></Point></Placemark>\n";
}

void GeoWriter::gpx(const GeoFind& f) {
  buf_ += "<wpt lat=\"";
  append_degrees(buf_, f.lat);
  buf_ += "\" lon=\"";
  append_degrees(buf_, f.lon);
  buf_ += "\">";
  const std::string& item = f.field("FIND");
  // The GPX schema fixes the order of a waypoint's elements: name, cmt, desc, src, type. Keep it
  // when adding one.
  xml_element(buf_, "name", item.empty() ? "#" + std::to_string(f.record) : item);
  xml_element(buf_, "cmt", f.field("NOTES"));
  xml_element(buf_, "desc", summary(f));
  xml_element(buf_, "src", f.fixed_by);
  xml_element(buf_, "type", "find");
  buf_ += "</wpt>\n";
}

bool GeoWriter::add(const GeoFind& f) {
  switch (format_) {
    case GeoFormat::GeoJson: geojson(f); break;
    case GeoFormat::Kml: kml(f); break;
    case GeoFormat::Gpx: gpx(f); break;
  }
  ++count_;
  // Below the threshold true means only that the find is buffered; a write fault can show at a
  // later add() or at end().
  return buf_.size() < kFlushAt || flush();
}

// Needed even when no find was added: begin and end alone make a complete, empty document.
bool GeoWriter::end() {
  switch (format_) {
    case GeoFormat::GeoJson: buf_ += "\n]}\n"; break;
    case GeoFormat::Kml: buf_ += "</Document>\n</kml>\n"; break;
    case GeoFormat::Gpx: buf_ += "</gpx>\n"; break;
  }
  return flush();
}

int each_geo_find(AppContext& ctx, const KeyDef& key, const FindFilter* filter, double precision, std::FILE* err,
                  const std::function<bool(const GeoFind&)>& each) {
  // One GeoFind serves the whole pass and is filled again for each record, so `each` must copy
  // what it wants to keep. A record without a position gives true without a call to `each`.
  GeoFind find;
  return each_record(
      ctx, FINDS_DAT, key, err, "Exporting finds",
      [&](const Row& row) { return !geo_find(ctx.FIN, row, ctx.FINDS.pointer(), precision, find) || each(find); },
      filter);
}

int export_geo(AppContext& ctx, const GeoExport& what, std::FILE* out, std::FILE* err) {
  RecordFile& rf = ctx.FINDS;
  if (const int code = open_shared(ctx, rf, false); code != kOk) {
    report_store_error(err, "export", rf, code);
    return kStoreFailed;
  }
  GeoWriter writer(what.format, out);
  bool written = writer.begin();
  const int code = each_geo_find(ctx, *what.key, what.filter, what.precision, err,
                                 [&](const GeoFind& f) { return written = writer.add(f); });
  // The closing lines are written only after a full pass. The `&& written` keeps an end() that
  // succeeds from hiding an earlier failed begin or add.
  if (code == kOk) written = writer.end() && written;
  if (code == kOk && written && writer.written() == 0)
    print_message(err, "digtally export: no find has a position: the file holds none");
  return end_export(rf, written, code, out, err);
}

}  // namespace dt::cli
