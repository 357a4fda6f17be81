/*
 * Feeds terminal input bytes to a KeyDecoder and compares the key presses, replies and deadlines
 * that come out. One table of byte strings and expected presses serves three tests, which deliver
 * each string whole, cut in two, and byte by byte; the other tests pin down the timeouts, pastes
 * and replies. The times are passed in with feed and advance, so no test sleeps. A test that may
 * leave something pending has to advance past the timeouts before it takes the presses, since a
 * lone Esc becomes a key only then.
 */
#include "console/terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldo {
// Readable failures: a press prints as its kind and the bytes of its key text.
void PrintTo(const KeyPress& p, std::ostream* os) {
  // GoogleTest finds this printer by argument-dependent lookup, so it has to stay in namespace
  // veldo and not move into veldo::terminal below. The two kinds without text return at once; Text
  // leaves the switch and has its bytes printed.
  switch (p.kind) {
    case KeyPress::Kind::QuitKey: *os << "QuitKey"; return;
    case KeyPress::Kind::Modifier: *os << "Modifier"; return;
    case KeyPress::Kind::Text: break;
  }
  *os << "Text{";
  // Going through unsigned char prints the byte 0x82 as 130; where char is signed, a direct cast
  // to int would print -126.
  for (char c : p.text) *os << ' ' << static_cast<int>(static_cast<unsigned char>(c));
  *os << " }";
}
}  // namespace veldo

namespace veldo::terminal {
namespace {

using namespace std::chrono_literals;
using Presses = std::vector<KeyPress>;

KeyPress ch(char c) { return KeyPress::key(char_key(c)); }
KeyPress sc(std::uint8_t s) { return KeyPress::key(scan_key(s)); }
const KeyPress kQuit = KeyPress::quit_key();
const KeyPress kMod = KeyPress::modifier();
// Counts up from kF2: F(2) is kF2 itself and F(10) is kF2 + 8, so the scan codes from F2 to F10
// must follow one another. F1 is not made here, as the table expects it to be the quit key.
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(scan::kF2 + n - 2); }

Cycles ms(std::int64_t n) { return from_nanoseconds(std::chrono::milliseconds(n)); }
const Cycles kStart = ms(1000);
const Cycles kLater = kStart + ms(5000);  // past every timeout

// One input and the presses it must leave, in order; an empty list means that the bytes give no
// key. The bytes are a std::string because an input may hold a NUL, as Ctrl+Space does, which
// would end a C string.
struct Row {
  const char* what;
  std::string bytes;
  Presses expected;
};

// The table is built at the first call and lives until the program ends, so the reference stays
// valid. When adding a row, split the literal after a hex escape if the next character is a hex
// digit, as in "\x1b" "5a": a hex escape takes in every hex digit that follows it.
const std::vector<Row>& rows() {
  // A row must hold for any delivery, whole or in pieces, because three tests run it. Two rows
  // mark the limit on control strings: kMaxString bytes after the opener are still dropped up to
  // the string's end, while the byte after those ends the string and is a key again, so "x"
  // repeated kMaxString times and then " 2" leaves a space and a 2.
  static const std::vector<Row> kRows = {
      {"letter", "a", {ch('a')}},
      {"capital", "Q", {ch('Q')}},
      {"space, backslash and digits", " \\246", {ch(' '), ch('\\'), ch('2'), ch('4'), ch('6')}},
      {"Enter as CR", "\r", {ch('\r')}},
      {"Enter as LF", "\n", {ch('\r')}},
      {"Tab", "\t", {ch('\t')}},
      {"Backspace as DEL", "\x7f", {ch('\b')}},
      {"Backspace as BS", "\b", {ch('\b')}},
      {"Ctrl+A", "\x01", {ch('\x01')}},
      {"Ctrl+C is the quit key", "\x03", {kQuit}},
      {"Ctrl+Space has no key", std::string(1, '\0'), {}},
      {"lone Esc", "\x1b", {ch('\x1b')}},
      {"Esc twice", "\x1b\x1b", {ch('\x1b'), ch('\x1b')}},
      {"F1 xterm", "\x1bOP", {kQuit}},
      {"F1 VT220 and rxvt", "\x1b[11~", {kQuit}},
      {"F1 Linux console", "\x1b[[A", {kQuit}},
      {"Shift+F1 xterm", "\x1b[1;2P", {kQuit}},
      {"Shift+F1 old xterm", "\x1bO2P", {kQuit}},
      {"Ctrl+F1 rxvt", "\x1b[11^", {kQuit}},
      {"F2 to F4 xterm", "\x1bOQ\x1bOR\x1bOS", {sc(F(2)), sc(F(3)), sc(F(4))}},
      {"F2 to F5 VT220", "\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {sc(F(2)), sc(F(3)), sc(F(4)), sc(F(5))}},
      {"F2 to F5 Linux console", "\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {sc(F(2)), sc(F(3)), sc(F(4)), sc(F(5))}},
      {"F6 to F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {sc(F(6)), sc(F(7)), sc(F(8)), sc(F(9)), sc(F(10))}},
      {"F11 has no key text", "\x1b[23~", {}},
      {"arrows normal mode",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {sc(scan::kUp), sc(scan::kDown), sc(scan::kRight), sc(scan::kLeft)}},
      {"arrows application mode",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       {sc(scan::kUp), sc(scan::kDown), sc(scan::kRight), sc(scan::kLeft)}},
      {"Ctrl+Down xterm", "\x1b[1;5B", {sc(scan::kDown)}},
      {"Shift+Left rxvt", "\x1b[d", {sc(scan::kLeft)}},
      {"Ctrl+Right rxvt", "\x1bOc", {sc(scan::kRight)}},
      {"Home End xterm",
       "\x1b[H\x1b[F\x1bOH\x1bOF",
       {sc(scan::kHome), sc(scan::kEnd), sc(scan::kHome), sc(scan::kEnd)}},
      {"editing keypad VT220",
       "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {sc(scan::kHome), sc(scan::kInsert), sc(scan::kDelete), sc(scan::kEnd), sc(scan::kPageUp), sc(scan::kPageDown)}},
      {"Home End rxvt", "\x1b[7~\x1b[8~", {sc(scan::kHome), sc(scan::kEnd)}},
      {"Shift+Delete rxvt", "\x1b[3$", {sc(scan::kDelete)}},
      {"Shift+Tab", "\x1b[Z", {sc(scan::kShiftTab)}},
      {"keypad application mode",
       "\x1bOp\x1bOr\x1bOt\x1bOv\x1bOy\x1bOM",
       {ch('0'), ch('2'), ch('4'), ch('6'), ch('9'), ch('\r')}},
      {"Alt+letter", "\x1bx\x1bQ", {sc(letter_scan_code('x')), sc(letter_scan_code('q'))}},
      {"Alt+Shift+O", "\x1bO", {sc(letter_scan_code('o'))}},
      {"Alt+digit has no key text",
       "\x1b"
       "5a",
       {ch('a')}},
      {"UTF-8 letters as code page 437", "\xc3\xa9\xc3\xbc", {ch('\x82'), ch('\x81')}},
      {"character outside code page 437",
       "\xe2\x82\xac"
       "a",
       {ch('a')}},
      {"broken UTF-8",
       "\xc3"
       "a\x80",
       {ch('a')}},
      // The kitty keyboard protocol with flags 1|2|8|16.
      {"kitty letter", "\x1b[97u", {ch('a')}},
      {"kitty letter with text", "\x1b[97;;97u", {ch('a')}},
      {"kitty Shift+letter", "\x1b[97;2;65u", {ch('A')}},
      {"kitty repeat", "\x1b[97;1:2;97u", {ch('a')}},
      {"kitty release", "\x1b[97;1:3u", {}},
      {"kitty backslash", "\x1b[92;;92u", {ch('\\')}},
      {"kitty accented", "\x1b[233;;233u", {ch('\x82')}},
      {"kitty Ctrl+C", "\x1b[99;5u", {kQuit}},
      {"kitty Ctrl+C release", "\x1b[99;5:3u", {}},
      {"kitty Ctrl+D", "\x1b[100;5u", {ch('\x04')}},
      {"kitty Alt+letter", "\x1b[102;3u", {sc(letter_scan_code('f'))}},
      {"kitty Enter Tab Backspace Esc", "\x1b[13u\x1b[9u\x1b[127u\x1b[27u", {ch('\r'), ch('\t'), ch('\b'), ch('\x1b')}},
      {"kitty Shift+Tab", "\x1b[9;2u", {sc(scan::kShiftTab)}},
      {"kitty left Shift alone", "\x1b[57441;2u", {kMod}},
      {"kitty right Ctrl alone", "\x1b[57448;5:1u", {kMod}},
      {"kitty left Alt alone", "\x1b[57443;3u", {kMod}},
      {"kitty right Meta alone", "\x1b[57452u", {kMod}},
      {"kitty modifier repeat", "\x1b[57441;2:2u", {}},
      {"kitty modifier release", "\x1b[57441;1:3u", {}},
      {"kitty Caps Lock", "\x1b[57358u", {}},
      {"kitty keypad digits", "\x1b[57399u\x1b[57405;129u", {ch('0'), ch('6')}},
      {"kitty keypad arrows", "\x1b[57417u\x1b[57420u", {sc(scan::kLeft), sc(scan::kDown)}},
      {"kitty F1", "\x1b[P", {kQuit}},
      {"kitty F1 release", "\x1b[1;1:3P", {}},
      {"kitty F3", "\x1b[13~", {sc(F(3))}},
      {"kitty arrow press and release", "\x1b[1;1:1A\x1b[1;1:3A", {sc(scan::kUp)}},
      {"kitty Delete repeat", "\x1b[3;1:2~", {sc(scan::kDelete)}},
      // Replies, garbage and pastes leave no key and do not disturb the next one.
      {"keyboard flags reply", "\x1b[?27ua", {ch('a')}},
      {"device attributes reply", "\x1b[?62;22;52cb", {ch('b')}},
      {"secondary attributes reply", "\x1b[>41;380;0cc", {ch('c')}},
      {"cursor position report", "\x1b[12;40Rd", {ch('d')}},
      {"mode report", "\x1b[?2026;2$ye", {ch('e')}},
      {"unknown CSI", "\x1b[99zf", {ch('f')}},
      {"CSI with intermediate", "\x1b[2 qg", {ch('g')}},
      {"OSC ended by BEL", "\x1b]0;title\x07h", {ch('h')}},
      {"OSC ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\i", {ch('i')}},
      {"APC", "\x1b_Gi=1;OK\x1b\\j", {ch('j')}},
      {"control cuts a sequence short", "\x1b[1;2\x03", {kQuit}},
      {"CAN cancels a sequence", "\x1b[12\x18k", {ch('k')}},
      {"ESC restarts a sequence", "\x1b[1;\x1bOP", {kQuit}},
      {"over-long sequence", "\x1b[" + std::string(300, '1') + "Al", {ch('l')}},
      {"unknown SS3", "\x1bOzm", {ch('m')}},
      {"unknown Linux console key", "\x1b[[Zn", {ch('n')}},
      {"paste", "\x1b[200~hello\r\x1b[201~o", {ch('o')}},
      {"paste with escapes and a false end", "\x1b[200~\x03\x1bOP\x1b[20\x1b[201\x1b[201~p", {ch('p')}},
      {"stray paste end", "\x1b[201~q", {ch('q')}},
      // Control strings are dropped whole, spaces and digits inside them too.
      {"DCS with a space", "\x1bP1$r 0 m\x1b\\a", {ch('a')}},
      {"DCS answer to XTGETTCAP", "\x1bP1+r524742=382F382F38\x1b\\b", {ch('b')}},
      {"BEL does not end a DCS", "\x1bPq \x07 2\x1b\\c", {ch('c')}},
      {"SOS", "\x1bX 2 4 6\x1b\\d", {ch('d')}},
      {"PM", "\x1b^ \\ \x1b\\e", {ch('e')}},
      {"APC with a space", "\x1b_Ga=q, i=1\x1b\\f", {ch('f')}},
      {"OSC with a space ended by BEL", "\x1b]2; 2 \x07g", {ch('g')}},
      // U+011C is C4 9C, and 9C alone would be the 8-bit ST: the string is read as UTF-8.
      {"OSC with UTF-8 text", "\x1b]2;\xc4\x9c \xc3\xa9\x1b\\h", {ch('h')}},
      {"8-bit ST does not end a string", "\x1b]2;a\x9c b\x1b\\i", {ch('i')}},
      {"8-bit DCS is no string", "\x90 j", {ch(' '), ch('j')}},
      {"Ctrl+C inside a string", "\x1bP\x03 \x1b\\k", {ch('k')}},
      {"CAN cancels a string", "\x1bP1$r\x18 ", {ch(' ')}},
      {"SUB cancels a string", "\x1b]0; \x1a ", {ch(' ')}},
      {"a key sequence ends a string that lost its end", "\x1bP1$r \x1bOP", {kQuit}},
      {"Esc after a string that lost its end", "\x1b_ \x1b\x1b", {ch('\x1b')}},
      {"Alt+Shift+P opens a DCS", "\x1bP", {}},
      {"string as long as the bound", "\x1bP" + std::string(KeyDecoder::kMaxString, ' ') + "\x1b\\l", {ch('l')}},
      {"string past the bound", "\x1bP" + std::string(KeyDecoder::kMaxString, 'x') + " 2", {ch(' '), ch('2')}},
      // Mouse and focus reports, which a program before us may have left switched on.
      {"X10 mouse press and release", "\x1b[M !!\x1b[M#!!m", {ch('m')}},
      {"X10 mouse with digits and DEL", "\x1b[M 24\x1b[M \x7f!n", {ch('n')}},
      {"X10 mouse raw bytes past 95", "\x1b[M`\xff\xa0o", {ch('o')}},
      {"X10 mouse in UTF-8 mode", "\x1b[M \xc3\x80\xc2\xa0p", {ch('p')}},
      {"X10 mouse cut short by a key", "\x1b[M \x1bOP", {kQuit}},
      {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5mq", {ch('q')}},
      {"SGR mouse wheel far out", "\x1b[<65;300;120Mr", {ch('r')}},
      {"urxvt mouse", "\x1b[32;10;5M\x1b[35;10;5Ms", {ch('s')}},
      {"focus in and out", "\x1b[I\x1b[Ot", {ch('t')}},
  };
  return kRows;
}

// Decodes the bytes as if they had come in a single read, with a decoder of its own so that no
// state passes from one row to the next.
Presses decode_whole(const std::string& bytes) {
  KeyDecoder d;
  d.feed(bytes, kStart);
  // Settles what is still waiting at the end of the bytes. Without this the row "lone Esc" would
  // give no press, since the decoder holds an Esc back in case more of a sequence follows.
  d.advance(kLater);
  return d.take_presses();
}

TEST(KeyDecoder, Table) {
  for (const Row& r : rows()) EXPECT_EQ(decode_whole(r.bytes), r.expected) << r.what;
}

// A sequence may arrive in two reads; the presses must be the same wherever it is cut.
TEST(KeyDecoder, EveryRowSplitAtEveryByte) {
  for (const Row& r : rows()) {
    // Both parts are non-empty: "\x1b[A" is cut after one byte and after two. A row of one byte
    // has no place to cut and is passed over here.
    for (std::size_t cut = 1; cut < r.bytes.size(); ++cut) {
      KeyDecoder d;
      d.feed(std::string_view(r.bytes).substr(0, cut), kStart);
      // Time has not moved, so this call must settle nothing: an Esc cut off from its "[A" has to
      // go on waiting for the second part.
      d.advance(kStart);
      d.feed(std::string_view(r.bytes).substr(cut), kStart);
      d.advance(kLater);
      EXPECT_EQ(d.take_presses(), r.expected) << r.what << ", cut at " << cut;
    }
  }
}

// The bytes of a slow link come one by one, each a millisecond after the other.
TEST(KeyDecoder, EveryRowByteByByte) {
  for (const Row& r : rows()) {
    KeyDecoder d;
    Cycles t = kStart;
    for (char c : r.bytes) {
      // The view is given its length of 1 because c is a single char with no NUL after it.
      d.feed(std::string_view(&c, 1), t);
      // The clock moves before advance, so a pending Esc is 1 ms old when the next byte comes,
      // well within its 50 ms.
      t += ms(1);
      d.advance(t);
    }
    d.advance(t + ms(5000));
    EXPECT_EQ(d.take_presses(), r.expected) << r.what;
  }
}

TEST(KeyDecoder, LoneEscWaitsFiftyMilliseconds) {
  KeyDecoder d;
  d.feed("\x1b", kStart);
  // The deadline tells the caller when to call advance even if no byte arrives; without that call
  // a lone Esc would stay pending until the next key.
  EXPECT_EQ(d.deadline(), kStart + KeyDecoder::kEscTimeout);
  d.advance(kStart + ms(49));
  EXPECT_FALSE(d.has_presses());
  // The limit is inclusive: at 49 ms the Esc is still held, at exactly 50 ms it is a key.
  d.advance(kStart + ms(50));
  EXPECT_EQ(d.take_presses(), Presses{ch('\x1b')});
  // With nothing left pending there is no time to wait for.
  EXPECT_EQ(d.deadline(), std::nullopt);
}

TEST(KeyDecoder, ByteAfterEscWithinTimeoutJoinsIt) {
  struct Case {
    std::int64_t after_ms;
    std::string next;
    Presses expected;
  };
  // The cases sit on both sides of the 50 ms limit. "[A" after 49 ms completes the Up key; after
  // 50 ms the Esc stands alone and the same two bytes are typed characters, three presses in all.
  const Case cases[] = {
      {49, "x", {sc(letter_scan_code('x'))}},
      {50, "x", {ch('\x1b'), ch('x')}},
      {49, "[A", {sc(scan::kUp)}},
      {50, "[A", {ch('\x1b'), ch('['), ch('A')}},
      {49, "OP", {kQuit}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed("\x1b", kStart);
    // No advance comes between the two feeds, so feed itself has to settle an expired Esc before
    // it looks at the new byte.
    d.feed(c.next, kStart + ms(c.after_ms));
    d.advance(kLater);
    EXPECT_EQ(d.take_presses(), c.expected) << c.next << " after " << c.after_ms << " ms";
  }
}

TEST(KeyDecoder, StalledSequenceIsDroppedAtItsDeadline) {
  // A sequence, string or report that never ends: a key typed before the deadline is
  // taken as part of it; one typed at the deadline is a key.
  for (const std::string stalled : {"\x1b[1", "\x1bP1$r", "\x1b]0;t", "\x1b_G", "\x1bX", "\x1b[M ", "\x1bP\x1b"}) {
    // The first time falls just before the deadline and the second exactly on it, which shows that
    // the deadline itself already counts as expired.
    for (const Cycles after : {ms(249), KeyDecoder::kSequenceTimeout}) {
      KeyDecoder d;
      d.feed(stalled, kStart);
      // A space is a key on its own, so it shows whether the decoder still took the byte as part
      // of the stalled input.
      d.feed(" ", kStart + after);
      d.advance(kLater);
      EXPECT_EQ(d.take_presses(), after < KeyDecoder::kSequenceTimeout ? Presses{} : Presses{ch(' ')})
          << testing::PrintToString(stalled) << " then a space after " << after.count();
    }
    // The same stall, this time ended by advance alone. The partial input must leave neither a
    // press nor a deadline, and the x fed at that same moment must be a plain key, not Alt+X, even
    // after the input that stops at an Esc.
    KeyDecoder d;
    d.feed(stalled, kStart);
    d.advance(kStart + KeyDecoder::kSequenceTimeout);
    EXPECT_EQ(d.deadline(), std::nullopt) << testing::PrintToString(stalled);
    d.feed("x", kStart + KeyDecoder::kSequenceTimeout);
    EXPECT_EQ(d.take_presses(), Presses{ch('x')}) << testing::PrintToString(stalled);
  }
}

// A string is held open by each byte of it: its deadline runs from the last one.
TEST(KeyDecoder, StringStaysOpenWhileItsBytesKeepComing) {
  KeyDecoder d;
  // The string is open for 600 ms altogether, but no gap between its bytes is longer than 200 ms.
  // If the deadline ran from the opener, the spaces would come out as keys.
  d.feed("\x1bP1$r", kStart);
  d.feed(" ", kStart + ms(200));
  d.feed(" ", kStart + ms(400));
  // Counted from the space at 400 ms, not from the opener at 0 ms.
  EXPECT_EQ(d.deadline(), kStart + ms(400) + KeyDecoder::kSequenceTimeout);
  d.feed("\x1b\\", kStart + ms(600));
  // The string has just ended, so this space is a key, while the two fed before it were dropped
  // with the string.
  d.feed(" ", kStart + ms(600));
  EXPECT_EQ(d.take_presses(), Presses{ch(' ')});
}

TEST(KeyDecoder, UnendedPasteEndsAfterQuiet) {
  KeyDecoder d;
  // The end marker \x1b[201~ never comes, so only quiet can close this paste. Each byte starts the
  // wait anew, which keeps it open over two gaps of 900 ms.
  d.feed("\x1b[200~some text", kStart);
  d.feed(" more", kStart + ms(900));
  d.feed("x", kStart + ms(1800));  // still inside: 900 ms after the last byte
  EXPECT_FALSE(d.has_presses());
  // The quiet has lasted exactly kPasteTimeout here, so feed closes the paste first and then takes
  // the y as a key.
  d.feed("y", kStart + ms(1800) + KeyDecoder::kPasteTimeout);
  EXPECT_EQ(d.take_presses(), Presses{ch('y')});
}

TEST(KeyDecoder, LargePasteIsDroppedWhole) {
  KeyDecoder d;
  std::string paste = "\x1b[200~";
  // Each round adds 11 bytes that would be keys outside a paste, among them an Up arrow, a Ctrl+C
  // and an Enter. The 110,000 bytes together must neither leak a press nor end the paste early.
  for (int i = 0; i < 10'000; ++i) paste += "line \x1b[A\x03\r\n";
  paste += "\x1b[201~";
  d.feed(paste, kStart);
  d.feed("z", kStart);
  EXPECT_EQ(d.take_presses(), Presses{ch('z')});
}

TEST(KeyDecoder, RepliesAreReportedInOrderAndNeverKeys) {
  KeyDecoder d;
  // Mouse and focus reports and control strings among them are neither keys nor replies.
  d.feed(
      "a\x1b[?27u\x1b[<0;3;4M\x1b[?62;22c\x1b[I\x1bP1$r0m\x1b\\\x1b[5;7R\x1b[M !!\x1b[>1;2c"
      "\x1bP>|tmux 3.3a\x1b\\\x1bP>|odd\x07\x1b\\b",
      kStart);
  // Presses and replies are collected apart, so only the first and the last character of the input
  // show up here.
  EXPECT_EQ(d.take_presses(), (Presses{ch('a'), ch('b')}));
  // The numbers come from the sequences: "?62;22c" keeps just its first parameter, "5;7R" gives
  // row 5 and column 7, and "\x1b[>1;2c" is reported as Other with its final byte. A name is the
  // text after ">|"; the BEL inside "odd\x07" does not end the string and turns into a question
  // mark.
  const std::vector<TerminalReply> expected = {
      {TerminalReply::Kind::KeyboardFlags, 27, 0},
      {TerminalReply::Kind::DeviceAttributes, 62, 0},
      {TerminalReply::Kind::CursorPosition, 5, 7},
      {TerminalReply::Kind::Other, 'c', 0},
      {TerminalReply::Kind::Name, 0, 0, "tmux 3.3a"},
      {TerminalReply::Kind::Name, 0, 0, "odd?"},  // a name is printable ASCII only
  };
  EXPECT_EQ(d.take_replies(), expected);
  // Taking the replies empties the list, so a second call must not hand them out again.
  EXPECT_TRUE(d.take_replies().empty());
}

}  // namespace
}  // namespace veldo::terminal
