/*
 * Feeds terminal byte strings to KeyDecoder and compares the key codes that come out. The table
 * runs complete inputs through decode_all, while the tests that follow it mostly drive feed and
 * take by hand, because there the cuts in the input or the registered strings matter. With
 * take(false) the decoder holds back bytes that could still grow into a longer sequence;
 * take(true) says that no more are coming and settles them. Each take gives at most one key and
 * leaves the remaining bytes for the next call.
 */
#include "runtime/term/key_decoder.h"

#include <gtest/gtest.h>

#include "runtime/screen/keys.h"

namespace dt {
namespace {

// One input and the exact keys it must give, in order; an empty list means the bytes are swallowed
// without a key.
struct Case {
  const char* what;
  // Built from a plain literal, so a zero byte would end the input early. Where a letter such as a
  // or b follows a hex escape, the literal is split in two, because the compiler would otherwise
  // read the letter as another hex digit.
  std::string bytes;
  // Holds characters as their CP437 bytes, special keys as key codes, and characters that CP437
  // lacks as key::unstorable of the code point. For example, the UTF-8 bytes c3 a9 are U+00E9,
  // which is 0x82 in CP437.
  std::vector<int> keys;
};

// A modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl, 6 Ctrl+Shift and 3 Alt.
// SGR mouse reports count column and row from 1, while key::mouse takes row and then column from
// 0: 10;5 becomes 4, 9. The legacy form adds 32 to each number, so its bytes "!%" (33, 37) are
// column 1, row 5, and give 4, 0. An ordinary letter after a dropped sequence proves that decoding
// resumes at the right byte and does not swallow the next key.
const Case kCases[] = {
    // Plain bytes (raw mode, nonl: Enter is CR, Ctrl+J is LF)
    {"printable", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
    {"Enter is CR", "\r", {key::Enter}},
    {"Ctrl+J is Ctrl+Enter", "\n", {key::CtrlEnter}},
    {"Tab", "\t", {key::Tab}},
    {"Backspace DEL and BS", "\x7f\x08", {key::Backspace, key::Backspace}},
    {"Ctrl+C is a key", "\x03", {key::CtrlC}},
    {"Ctrl+P", "\x10", {key::CtrlP}},
    {"Ctrl+Z is a key, not a stop", "\x1a\x1b[27;5;122~\x1b[122;5u", {key::CtrlZ, key::CtrlZ, key::CtrlZ}},
    {"lone Esc", "\x1b", {key::Esc}},
    {"two Esc presses", "\x1b\x1b", {key::Esc, key::Esc}},
    {"UTF-8 to CP437", "\xc3\xa9\xe2\x96\x91", {0x82, 0xb0}},
    {"UTF-8 without CP437 form comes as its code point",
     "\xe4\xb8\xad"
     "a",
     {key::unstorable(0x4e2d), 'a'}},
    {"o with stroke", "\xc3\xb8", {key::unstorable(0xf8)}},
    // Byte strings that spell no character give none (c0 af would otherwise be '/')
    {"overlong two bytes",
     "\xc0\xaf\xc1\xbf"
     "a",
     {'a'}},
    {"overlong three bytes",
     "\xe0\x80\xaf\xe0\x83\xa9"
     "a",
     {'a'}},
    {"overlong four bytes",
     "\xf0\x80\x80\xaf"
     "a",
     {'a'}},
    {"surrogates",
     "\xed\xa0\x80\xed\xbf\xbf"
     "a",
     {'a'}},
    {"past U+10FFFF",
     "\xf4\x90\x80\x80\xf5\x80\x80\x80"
     "a",
     {'a'}},
    {"shortest forms kept", "\xc2\xa3\xe2\x82\xa7", {0x9c, 0x9e}},
    {"stray continuation bytes",
     "\x80\xbf"
     "a",
     {'a'}},
    // Cursor keys, normal and application mode
    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::Up, key::Down, key::Right, key::Left}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {key::Up, key::Down, key::Right, key::Left}},
    {"Ctrl+arrows xterm", "\x1b[1;5D\x1b[1;5C", {key::CtrlLeft, key::CtrlRight}},
    {"Ctrl+arrows rxvt", "\x1bOd\x1bOc", {key::CtrlLeft, key::CtrlRight}},
    // Home/End in the forms of xterm, VTE, Konsole, tmux, rxvt, the Linux console
    {"Home End xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {key::Home, key::End, key::Home, key::End}},
    {"Home End vt220 tmux linux", "\x1b[1~\x1b[4~", {key::Home, key::End}},
    {"Home End rxvt", "\x1b[7~\x1b[8~", {key::Home, key::End}},
    {"Ctrl+Home/End xterm", "\x1b[1;5H\x1b[1;5F", {key::CtrlHome, key::CtrlEnd}},
    {"Ctrl+Home/End tilde", "\x1b[1;5~\x1b[4;5~", {key::CtrlHome, key::CtrlEnd}},
    {"Ctrl+Home/End rxvt", "\x1b[7^\x1b[8^", {key::CtrlHome, key::CtrlEnd}},
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::Ins, key::Del, key::PgUp, key::PgDn}},
    {"Ctrl+PgUp/PgDn", "\x1b[5;5~\x1b[6;5~", {key::CtrlPgUp, key::CtrlPgDn}},
    {"Alt+PgUp/PgDn stand in", "\x1b[5;3~\x1b[6;3~", {key::CtrlPgUp, key::CtrlPgDn}},
    {"Alt+PgUp as Esc prefix", "\x1b\x1b[5~", {key::CtrlPgUp}},
    {"Shift+Tab", "\x1b[Z", {key::ShiftTab}},
    // Function keys and their stand-ins
    {"F1 forms", "\x1bOP\x1b[11~\x1b[[A\x1b[P", {key::F1, key::F1, key::F1, key::F1}},
    {"Shift+F1 xterm F13", "\x1b[1;2P", {key::ShiftF1}},
    {"Shift+F1 Konsole", "\x1bO2P", {key::ShiftF1}},
    {"Shift+F1 Linux console (F11 bytes)", "\x1b[23~", {key::ShiftF1}},
    {"Shift+F1 vt220 F13", "\x1b[25~", {key::ShiftF1}},
    {"F2 is Ctrl+Enter", "\x1bOQ\x1b[12~\x1b[[B", {key::CtrlEnter, key::CtrlEnter, key::CtrlEnter}},
    {"F9 is Ctrl+Esc", "\x1b[20~", {key::CtrlEsc}},
    {"F4 is Ctrl+F", "\x1bOS\x1b[14~\x1b[S\x1b[[D\x06", {key::CtrlF, key::CtrlF, key::CtrlF, key::CtrlF, key::CtrlF}},
    {"F6 is Ctrl+G", "\x1b[17~\x07", {key::CtrlG, key::CtrlG}},
    {"other function keys dropped", "\x1b[15~\x1b[21~x", {'x'}},
    // modifyOtherKeys
    {"modifyOtherKeys Ctrl+Enter", "\x1b[27;5;13~", {key::CtrlEnter}},
    {"modifyOtherKeys Ctrl+Esc", "\x1b[27;5;27~", {key::CtrlEsc}},
    {"modifyOtherKeys Shift+Tab", "\x1b[27;2;9~", {key::ShiftTab}},
    {"modifyOtherKeys Ctrl+letter", "\x1b[27;5;99~", {key::CtrlC}},
    // modifyOtherKeys level 2: every modified key as CSI 27;mod;code ~
    {"level 2 Ctrl+letters",
     "\x1b[27;5;112~\x1b[27;6;80~\x1b[27;5;106~\x1b[27;5;109~",
     {key::CtrlP, key::CtrlP, key::CtrlEnter, key::Enter}},
    {"level 2 Alt+letters are the letters", "\x1b[27;3;120~\x1b[27;4;88~", {'x', 'X'}},
    {"level 2 Shift+letters stay characters", "\x1b[27;2;97~\x1b[27;2;65~\x1b[27;2;33~", {'A', 'A', '!'}},
    {"level 2 Ctrl and Alt digits are the digits", "\x1b[27;5;49~\x1b[27;3;48~\x1b[27;5;57~", {'1', '0', '9'}},
    {"level 2 Tab", "\x1b[27;5;9~\x1b[27;6;9~\x1b[27;3;9~", {key::Tab, key::ShiftTab, key::Tab}},
    {"level 2 Enter", "\x1b[27;2;13~\x1b[27;3;13~\x1b[27;6;13~", {key::Enter, key::Enter, key::CtrlEnter}},
    {"level 2 Esc", "\x1b[27;3;27~\x1b[27;2;27~\x1b[27;7;27~", {key::Esc, key::Esc, key::CtrlEsc}},
    {"level 2 Backspace", "\x1b[27;5;127~\x1b[27;3;8~\x1b[27;5;8~", {key::Backspace, key::Backspace, key::Backspace}},
    {"level 2 Ctrl+C stays Ctrl+C", "\x1b[27;5;99~\x1b[27;7;99~", {key::CtrlC, key::CtrlC}},
    {"level 2 Ctrl+Space and Ctrl+punctuation dropped", "\x1b[27;5;32~\x1b[27;5;59~x", {'x'}},
    // CSI u keyboard protocol
    {"CSI u Ctrl+Enter", "\x1b[13;5u", {key::CtrlEnter}},
    {"CSI u Ctrl+Esc", "\x1b[27;5u", {key::CtrlEsc}},
    {"CSI u Esc Enter Tab", "\x1b[27u\x1b[13u\x1b[9u", {key::Esc, key::Enter, key::Tab}},
    {"CSI u Shift+Tab", "\x1b[9;2u", {key::ShiftTab}},
    {"CSI u Ctrl+C and Ctrl+J", "\x1b[99;5u\x1b[106;5u", {key::CtrlC, key::CtrlEnter}},
    {"CSI u Backspace", "\x1b[127u", {key::Backspace}},
    {"CSI u Ctrl+M I H [ as their control bytes",
     "\x1b[109;5u\x1b[105;5u\x1b[104;5u\x1b[91;5u",
     {key::Enter, key::Tab, key::Backspace, key::Esc}},
    {"CSI u F3 is the tally's Ctrl+T", "\x1b[13~", {key::CtrlT}},
    {"CSI u shifted letter", "\x1b[97;2u", {'A'}},
    {"CSI u sub-parameters", "\x1b[97:65;2u", {'A'}},
    // Mouse reports: SGR (1-based column;row, M press, m release) and the legacy CSI M form
    {"SGR left press", "\x1b[<0;10;5M", {key::mouse(key::Mouse::Click, 4, 9)}},
    {"SGR release is dropped",
     "\x1b[<0;10;5m"
     "a",
     {'a'}},
    {"SGR beyond column 223", "\x1b[<0;300;40M", {key::mouse(key::Mouse::Click, 39, 299)}},
    {"SGR wheel up and down",
     "\x1b[<64;1;1M\x1b[<65;2;3M",
     {key::mouse(key::Mouse::WheelUp, 0, 0), key::mouse(key::Mouse::WheelDown, 2, 1)}},
    {"SGR drag, right and middle buttons are dropped", "\x1b[<32;5;5M\x1b[<2;5;5M\x1b[<1;5;5M", {}},
    {"SGR press with Ctrl held", "\x1b[<16;5;5M", {key::mouse(key::Mouse::Click, 4, 4)}},
    {"SGR malformed",
     "\x1b[<0;5M\x1b[<0;0;3M"
     "b",
     {'b'}},
    {"legacy press and release", "\x1b[M !%\x1b[M#!%", {key::mouse(key::Mouse::Click, 4, 0)}},
    // Never keys
    {"cursor position report", "\x1b[12;40R", {}},
    {"query replies", "\x1b[?1u\x1b[?62;22c", {}},
    {"broken sequence then key", "\x1b[1;\x03", {key::CtrlC}},
};

TEST(KeyDecoder, SequencesGiveTheirKeys) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run names every failing row.
  for (const auto& c : kCases) EXPECT_EQ(KeyDecoder::decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  KeyDecoder d;
  d.feed("\x1b[");
  EXPECT_FALSE(d.take(false));  // more may come within the Esc delay
  // The sequence now has its parameters but no final byte, so there is still nothing to give.
  d.feed("1;5");
  EXPECT_FALSE(d.take(false));
  // One read can end a sequence and begin the next character: H completes Ctrl+Home, and c3 is the
  // first of two UTF-8 bytes that must stay in the decoder after the key is taken.
  d.feed("H\xc3");
  EXPECT_EQ(d.take(false), key::CtrlHome);
  EXPECT_FALSE(d.take(false));  // half a UTF-8 character
  // Joins the c3 held from the earlier feed to make U+00E9, 0x82 in CP437.
  d.feed("\xa9");
  EXPECT_EQ(d.take(false), 0x82);
  // An Esc byte alone may be the key or the start of a sequence, and only the caller's word that
  // the wait is over decides it.
  d.feed("\x1b");
  EXPECT_FALSE(d.take(false));
  EXPECT_EQ(d.take(true), key::Esc);  // nothing came: it was the Esc key
  // Settling the Esc must also remove its byte, or it would be joined to the next input.
  EXPECT_TRUE(d.empty());
}

TEST(KeyDecoder, MouseReportSplitAcrossReadsIsDecodedWhole) {
  // Column 241 is beyond 223, the last one the legacy form can carry in a byte (255 - 32), so the
  // report needs the SGR form.
  const std::string report = "\x1b[<0;241;12M";
  // The report is 12 bytes long, so the cut runs from 1 to 11 and neither part is empty. The first
  // cut leaves a lone Esc, which must not be taken for the key.
  for (size_t cut = 1; cut < report.size(); ++cut) {
    // A new decoder for each cut keeps bytes left by one from hiding or causing a failure in the
    // next.
    KeyDecoder d;
    d.feed(report.substr(0, cut));
    // Asking too early must not use up the bytes held, since the rest of the report is still to be
    // joined to them.
    EXPECT_FALSE(d.take(false)) << cut;
    // The x shows that the report ends exactly at its M: a byte taken too many would lose it, and
    // one too few would put a stray key before it.
    d.feed(report.substr(cut) + "x");
    // Row 12 and column 241 count from 1 in the report and from 0 in the key, hence 11 and 240.
    EXPECT_EQ(d.take(false), key::mouse(key::Mouse::Click, 11, 240)) << cut;
    EXPECT_EQ(d.take(false), 'x') << cut;
  }
}

TEST(KeyDecoder, TerminalDescriptionStringsComeFirst) {
  KeyDecoder d;
  // The built-in table already gives Home for this string, so registering it again must not change
  // the result or double the key.
  d.add_sequence("\x1b[1~", key::Home);
  d.add_sequence("\x1bOw", key::CtrlPgUp);  // a form the built-in table does not know
  // Fed in the opposite order to the registrations, so the keys must follow the input and not the
  // order in which the strings were added.
  d.feed("\x1bOw\x1b[1~");
  EXPECT_EQ(d.take(true), key::CtrlPgUp);
  EXPECT_EQ(d.take(true), key::Home);
}

TEST(KeyDecoder, SingleByteLocaleTakesLatin1) {
  // The second argument turns UTF-8 off. The byte e9 is then a whole Latin-1 character, stored as
  // 0x82 in CP437, whereas in UTF-8 it would open a three-byte character and wait for the rest.
  EXPECT_EQ(KeyDecoder::decode_all("\xe9", false), std::vector<int>{0x82});
}

}  // namespace
}  // namespace dt
