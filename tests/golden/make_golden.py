#!/usr/bin/env python3
"""Writes the expected printer bytes of the report tests, built from the printed-report rules
alone (page heading, detail, totals, footer, page handling), independently of the program.

Run from anywhere: python3 tests/golden/make_golden.py [DIR] (DIR: where to write them, by
default beside this script; the golden.regenerated test writes them to a temporary directory
and compares). The finds and names used are the
ones report_golden_test.cpp builds (keep sample_find / sample_name in step with it)."""
import datetime
import os
import sys

CR, LF, FF = "\r", "\n", "\f"
HERE = os.path.dirname(os.path.abspath(__file__))


def at(line, col, text):
    """Places text at a 1-based column of a line of spaces."""
    line = line.ljust(col - 1 + len(text))
    return line[: col - 1] + text + line[col - 1 + len(text):]


def fit(text, width):
    return text[:width].ljust(width)


def date_text(d):
    return "%2d/%02d/%02d" % (d.month, d.day, d.year % 100)


def money(cents, width, digits, groups):
    whole, frac = divmod(cents, 100)
    if len(str(whole)) > digits:
        return "*" * width
    w = "{:,}".format(whole) if groups else str(whole)
    return ("$%s.%02d" % (w, frac)).rjust(width)


def whole(n, width, digits=None):
    s = str(n)
    if len(s) > (digits or width):
        return "*" * width
    return s.rjust(width)


def grouped(n, width, digits):
    if len(str(n)) > digits:
        return "*" * width
    return "{:,}".format(n).rjust(width)


def phone(n):
    if n > 9999999999:
        return "*" * 12
    s = "%010d" % n
    return s[0:3] + "-" + s[3:6] + "-" + s[6:10]


# --- the sample records (same formulas as the C++ test) ---------------------------------

LOCATIONS = ["Old Mill", "Riverbank North Side", "Church Field"]
DETECTORS = ["Garrett Ace 250", "Minelab Equinox 800 Pro"]


def sample_find(i):
    return dict(
        date=datetime.date(1992, 1, 1) + datetime.timedelta(days=7 * (i - 1)),
        location=LOCATIONS[i % 3],
        find="Coin %d" % i,
        detector=DETECTORS[i % 2],
        depth=i % 13,
        value=(i * 1237) % 250000,
    )


def sample_name(i):
    ph = 0 if i == 1 else 5551234 if i == 2 else 6165550000 + i
    return dict(
        lname="Lastname04" if i == 5 else "Lastname%02d" % i,
        fname="Ann" if i == 4 else "Bob" if i == 5 else "First%d" % i,
        phone=ph,
        address="%d Long Winding Country Road Apartment 7" % i,
        city="Grand Rapids",
        state="MI",
        zipcode="%05d" % (49500 + i),
    )


# --- report layouts, from the rules --------------------------------------------------------

PRODUCT = " ".join("DIGTALLY")
RULE = "-" * 80


def column_heading(depth_col):
    line = ""
    for col, word in ((1, "DATE"), (10, "LOCATION"), (26, "ITEM"), (47, "DETECTOR"), (depth_col, "DEPTH"), (75, "VALUE")):
        line = at(line, col, word)
    assert len(line) == 79
    return line


FINDS = {
    #            title, title col, depth heading col, detail width, value col, totals cols, footer
    "rpt_date": ("Treasures Found By Date", 30, 68, 79, 72, (10, 27, 40, 58), True),
    "rpt_location": ("Items Found By Location", 30, 67, 81, 74, (11, 28, 40, 58), False),
    "rpt_find": ("Treasures Found By Item", 30, 67, 79, 72, (10, 27, 39, 57), False),
    "rpt_detector": ("Treasures Found By Detector Used", 25, 67, 80, 73, (10, 27, 39, 57), False),
    "rpt_depth": ("Treasures Found By Depth", 29, 66, 80, 73, (10, 27, 39, 57), False),
    "rpt_value": ("Treasures Found By Value", 29, 68, 78, 71, (10, 27, 39, 57), False),
}


class Pages:
    """The page rules: heading, body of `body` lines, footer moved to its line."""

    def __init__(self, body, heading, footer):
        self.body, self.heading, self.footer = body, heading, footer
        self.out = CR  # the lone CR that starts every report
        self.page = 0
        self.used = 0
        self.new_page()

    def new_page(self):
        self.page += 1
        self.out += self.heading()
        self.used = 0

    def end_page(self):
        self.out += CR + LF * (self.body - self.used) + self.footer(self.page)

    def section(self, text):
        n = text.count(LF)
        if self.used + n > self.body:
            self.end_page()
            self.new_page()
        self.out += text
        self.used += n


def finds_report(name, finds, stop_after=None):
    title, tcol, dcol, width, vcol, (c1, c2, c3, c4), numbered = FINDS[name]

    def heading():
        return (at("", 33, PRODUCT) + LF + CR + at("", tcol, title) + LF + LF + CR
                + column_heading(dcol) + LF + CR + RULE + CR + LF + CR)

    def footer(page):
        return (" " * 36 + "PAGE " + whole(page, 3) if numbered else "") + CR + LF + CR + FF + CR

    p = Pages(53, heading, footer)
    inches = cents = 0
    for k, f in enumerate(finds, 1):
        line = " " * width
        line = at(line, 1, date_text(f["date"]))
        line = at(line, 10, fit(f["location"], 15))
        line = at(line, 26, fit(f["find"], 20))
        line = at(line, 47, fit(f["detector"], 20))
        line = at(line, 68, whole(f["depth"], 2))
        line = at(line, vcol, money(f["value"], 8, 4, False))
        assert len(line) == width
        p.section(line + CR + LF + CR)
        if stop_after == k:
            p.end_page()
            return p.out
        inches += f["depth"]
        cents += f["value"]
    totals = " " * (72 if name in ("rpt_date", "rpt_location") else 71)
    totals = at(totals, c1, "Total Inches Dug")
    totals = at(totals, c2, grouped(inches, 10, 8))
    totals = at(totals, c3, "Total Value Found")
    totals = at(totals, c4, money(cents, 15, 9, True))
    p.section(RULE + LF + CR + totals + CR + LF + CR)
    p.end_page()
    return p.out


def name_report(names):
    def heading():
        return (at("", 33, PRODUCT) + LF + CR + at("", 29, "Name & Address Print Out") + LF + LF + CR
                + at(at(at("", 11, "Last Name"), 32, "First"), 46, "Phone Number") + LF + CR
                + at(at(at(at("", 12, "Address"), 44, "City"), 61, "St"), 65, "Zip") + LF + CR
                + at("", 9, "-" * 61) + CR + LF + CR)

    def footer(page):
        return " " * 65 + "PAGE " + whole(page, 3) + CR + LF + CR + FF + CR

    p = Pages(52, heading, footer)
    for n in names:
        one = at(at(at(" " * 57, 11, fit(n["lname"], 20)), 32, fit(n["fname"], 10)), 46, phone(n["phone"]))
        two = " " * 69
        for col, key, w in ((12, "address", 30), (44, "city", 15), (61, "state", 2), (65, "zipcode", 5)):
            two = at(two, col, fit(n[key], w))
        assert len(one) == 57 and len(two) == 69
        p.section(one + LF + CR + two + CR + LF + LF + CR)
    p.section(CR)
    p.end_page()
    return p.out


# --- the tally print-out ------------------------------------------------------------------

def sample_group(i):
    """The groups the tally print test hands the report (keep in step with it)."""
    return dict(group="Site %02d" % i, count=i, inches=2 * i + 1, value=(i * 7919) % 500000)


def tally_report(groups, heading):
    title = "Treasures Tallied By " + heading
    whole_log = dict(group="Whole log", count=sum(g["count"] for g in groups),
                     inches=sum(g["inches"] for g in groups), value=sum(g["value"] for g in groups))

    def head():
        cols = at(at(at(at(at(at("", 1, heading.upper()), 25, "FINDS"), 35, "INCHES"), 46, "TOTAL VALUE"), 62, "AVERAGE"),
                  72, "SHARE")
        return (at("", 33, PRODUCT) + LF + CR + at("", 41 - len(title) // 2, title) + LF + LF + CR
                + cols + LF + CR + RULE + CR + LF + CR)

    def footer(page):
        return " " * 36 + "PAGE " + whole(page, 3) + CR + LF + CR + FF + CR

    def line(g):
        tenths = (g["value"] * 1000 + whole_log["value"] // 2) // whole_log["value"] if whole_log["value"] else 0
        share = "%d.%d%%" % (tenths // 10, tenths % 10)
        out = " " * 76
        out = at(out, 1, fit(g["group"], 20))
        out = at(out, 22, grouped(g["count"], 8, 8))
        out = at(out, 31, grouped(g["inches"], 10, 9))
        out = at(out, 42, money(g["value"], 15, 9, True))
        out = at(out, 58, money(g["value"] // g["count"] if g["count"] else 0, 11, 6, True))
        out = at(out, 70, share.rjust(7))
        assert len(out) == 76
        return out

    p = Pages(53, head, footer)
    for g in groups:
        p.section(line(g) + CR + LF + CR)
    p.section(RULE + LF + CR + line(whole_log) + CR + LF + CR)
    p.end_page()
    return p.out


# The find the end-to-end test types in through the program's own screens (road_e2e_test.cpp).
ROAD_FIND = dict(date=datetime.date(1992, 5, 3), location="Old Mill Race", find="Indian Head cent",
                 detector="Garrett Ace 250", depth=6, value=1250)


OUT = HERE


def write(name, text):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(text.encode("ascii"))


def main():
    for name in FINDS:
        write("empty_%s.prn" % name, finds_report(name, []))
    write("rpt_date_51.prn", finds_report("rpt_date", [sample_find(i) for i in range(1, 52)]))
    write("rpt_date_53.prn", finds_report("rpt_date", [sample_find(i) for i in range(1, 54)]))
    # Ctrl+Esc seen after the 55th detail line, on page 2.
    write("rpt_date_stop_page2.prn", finds_report("rpt_date", [sample_find(i) for i in range(1, 61)], stop_after=55))
    # A read error at the 5th record ends the page like a stop.
    write("rpt_date_read_error.prn", finds_report("rpt_date", [sample_find(i) for i in range(1, 5)], stop_after=4))
    # Equal locations in the order of their dates, as the key delivers them.
    same = [dict(sample_find(i), location="Old Mill") for i in (3, 1, 2)]
    same.sort(key=lambda f: f["date"])
    write("rpt_location_equal_keys.prn", finds_report("rpt_location", same))
    # Widest values the pictures hold, and stored values wider than the detail format.
    wide = [dict(sample_find(1), depth=99, value=999999), dict(sample_find(2), depth=999, value=9999999),
            dict(sample_find(3), depth=0, value=0)]
    write("rpt_depth_widest.prn", finds_report("rpt_depth", wide))
    # Read from a real store: by value, two pages; and the wide values above in depth order.
    by_value = sorted((sample_find(i) for i in range(1, 55)), key=lambda f: (f["value"], f["date"]))
    write("rpt_value_54.prn", finds_report("rpt_value", by_value))
    # Ctrl+Esc typed as soon as printing starts: seen after the first line.
    write("rpt_date_stop_first.prn", finds_report("rpt_date", [sample_find(i) for i in range(1, 11)], stop_after=1))
    write("rpt_depth_store_wide.prn", finds_report("rpt_depth", sorted(wide, key=lambda f: f["depth"])))
    write("road_rpt_date.prn", finds_report("rpt_date", [ROAD_FIND]))
    write("print_tally_60.prn", tally_report([sample_group(i) for i in range(1, 61)], "Location"))
    write("print_name_empty.prn", name_report([]))
    write("print_name_17.prn", name_report([sample_name(i) for i in range(1, 18)]))
    write("print_name_18.prn", name_report([sample_name(i) for i in range(1, 19)]))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        OUT = sys.argv[1]
    main()
