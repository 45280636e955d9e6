// The text-file reader and writer, and the table codecs.
#include <gtest/gtest.h>

#include <vector>

#include "game/data/tables.h"
#include "game/data/textfile.h"

namespace tuvane {
namespace {

// A number is decimal or, after $, hexadecimal, with an optional sign before either. Decimal input
// must fit a signed 32-bit integer, so 2147483648 fails, but hexadecimal may use all 32 bits and
// wraps: $FFFFFFFF is -1, while $100000000 fails. Blank lines before the token are skipped, and a
// text that runs out or meets Ctrl-Z first gives 0, not an error.
TEST(TextReader, IntegerTokens) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; a failing row has 0 here as filler.
    std::int32_t value;
  } cases[] = {
      {"12 34\r\n", true, 12},       {"12\t99\r\n", true, 12},        {"  -7\r\n", true, -7},
      {"+5\r\n", true, 5},           {"$1F\r\n", true, 31},           {"$ff\r\n", true, 255},
      {"-$10\r\n", true, -16},       {"$FFFFFFFF\r\n", true, -1},     {"2147483647\r\n", true, 2147483647},
      {"-2147483648\r\n", true, INT32_MIN}, {"2147483648\r\n", false, 0}, {"-2147483649\r\n", false, 0},
      {"$100000000\r\n", false, 0},  {"12abc\r\n", false, 0},         {"abc\r\n", false, 0},
      {"-\r\n", false, 0},           {"$\r\n", false, 0},             {"1.5\r\n", false, 0},
      {"", true, 0},                 {"\r\n\r\n", true, 0},           {"\x1A" "5\r\n", true, 0},
      {"\r\n\r\n   5\r\n", true, 5},
      // The token is cut at 32 bytes: the 33rd digit is not part of the number.
      {"000000000000000000000000000000001\r\n", true, 0},
      {"10000000000000000000000000000000\r\n", false, 0},
      {"00000000000000000000000000000001\r\n", true, 1},
  };
  for (const Case& c : cases) {
    // A new reader for each row, so neither the position nor a failure carries over to the next.
    TextReader in(c.text);
    if (c.ok) {
      EXPECT_EQ(in.read_int(), c.value) << '"' << c.text << '"';
    } else {
      EXPECT_THROW(in.read_int(), TextInputError) << '"' << c.text << '"';
    }
  }
}

// The value is parsed as a full integer first and then cut, so an oversized number is no error:
// 256 is 0x100 and leaves 0, while -1 and 511 (0x1FF) both leave 0xFF.
TEST(TextReader, ByteFieldsKeepTheLowEightBits) {
  TextReader in("256\r\n-1\r\n511\r\n$1FF\r\n");
  EXPECT_EQ(in.read_byte(), 0);
  EXPECT_EQ(in.read_byte(), 255);
  EXPECT_EQ(in.read_byte(), 255);
  EXPECT_EQ(in.read_byte(), 255);
}

TEST(TextReader, StringsEndAtCarriageReturn) {
  // Each read resumes where the last one stopped. After "lf" the next character is a second CR,
  // not an LF, so nothing is skipped and that CR ends an empty line of its own.
  TextReader in(" lead\r\nbare\nlf\r\r\nnext\rlast");
  EXPECT_EQ(in.read_string(), " lead");
  EXPECT_EQ(in.read_string(), "bare\nlf");  // a bare LF does not end a line
  EXPECT_EQ(in.read_string(), "");          // CR alone ends a line; the LF after it is skipped once
  EXPECT_EQ(in.read_string(), "next");
  // The last line needs no CR; the end of the text closes it.
  EXPECT_EQ(in.read_string(), "last");
  EXPECT_EQ(in.read_string(), "");  // past the end
  EXPECT_EQ(in.read_int(), 0);
}

TEST(TextReader, NumberThenRestOfLineIgnoredAndCtrlZEndsTheText) {
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and the 8 would become part of it.
  TextReader in("7 trailing words\r\nname\r\n9\x1A" "8\r\nhidden\r\n");
  EXPECT_EQ(in.read_int(), 7);
  EXPECT_EQ(in.read_string(), "name");
  EXPECT_EQ(in.read_int(), 9);
  EXPECT_EQ(in.read_string(), "");
  EXPECT_EQ(in.read_int(), 0);
}

TEST(EventFile, LineFeedOnlyGivesTheFirstCommandAndNothingElse) {
  std::vector<tevent> steps(3);
  // A stale value, to show that an entry past the end of the text is overwritten with an empty
  // string, not left alone.
  steps[1].text = "old";
  // With no CR anywhere, dropping the rest of the line after the 5 uses up the whole text, so the
  // later fields read as empty or 0.
  TextReader in("5\nhello\n3\n4\n5\n6\n7\n8\n9\n1\n");
  read_events(in, steps.data(), steps.size());
  EXPECT_EQ(steps[0].command, 5);
  EXPECT_EQ(steps[0].text, "");
  EXPECT_EQ(steps[0].param_a, 0);
  EXPECT_EQ(steps[0].branch_event, 0);
  EXPECT_EQ(steps[1].command, 0);
  EXPECT_EQ(steps[1].text, "");
}

TEST(EventFile, BlankLineBeforeANumberShiftsEveryLaterField) {
  std::vector<tevent> steps(1);
  // The number reader skips the blank line, so 5 is still the command. After the text, 1 to 5 fill
  // the five numbers before cond_gold, which gets 6, and branch_event gets 7.
  TextReader in("\r\n5\r\ntext\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
  read_events(in, steps.data(), 1);
  EXPECT_EQ(steps[0].command, 5);
  EXPECT_EQ(steps[0].text, "text");
  EXPECT_EQ(steps[0].cond_gold, 6);
  EXPECT_EQ(steps[0].branch_event, 7);
}

TEST(EventFile, BadNumberKeepsWhatWasReadBefore) {
  std::vector<tevent> steps(2);
  // Markers in fields that the reader must not reach before it fails.
  steps[0].param_b = 77;
  steps[1].command = 42;
  TextReader in("3\r\nhi\r\n256\r\nx12\r\n");
  // Fields are stored as they are read and nothing is rolled back: the command, the text and
  // param_a (256 cut to 0) are in place when x12 throws, and param_b and the next entry keep their
  // markers.
  EXPECT_THROW(read_events(in, steps.data(), steps.size()), TextInputError);
  EXPECT_EQ(steps[0].command, 3);
  EXPECT_EQ(steps[0].text, "hi");
  EXPECT_EQ(steps[0].param_a, 0);
  EXPECT_EQ(steps[0].param_b, 77);
  EXPECT_EQ(steps[1].command, 42);
}

// Literal files, one value a line in the documented order, read by the game's readers.
TEST(Tables, EnemyFileLinesAreNameDescriptionPictureHpAttackSpareSpecialKind) {
  // The four numbers within a record all differ, so two fields read in the wrong order would show.
  const std::string text =
      "slime\r\nsoft and slow\r\nenemy01.bmp\r\n30\r\n7\r\n-2\r\n59\r\n"
      "bat\r\nflies\r\nenemy02.bmp\r\n$10\r\n+9\r\n0\r\n3\r\n";
  // One entry more than the text holds: the count comes from the caller, and running out of lines
  // does not throw.
  std::vector<tenemy> en(3);
  TextReader r(text);
  read_enemies(r, en.data(), en.size());
  const tenemy& a = en[0];
  EXPECT_EQ(a.name, "slime");
  EXPECT_EQ(a.description, "soft and slow");
  EXPECT_EQ(a.picture_file, "enemy01.bmp");
  EXPECT_EQ(a.hp_base, 30);
  EXPECT_EQ(a.attack_base, 7);
  EXPECT_EQ(a.spare, -2);
  EXPECT_EQ(a.special_kind, 59);
  const tenemy& b = en[1];
  EXPECT_EQ(b.name, "bat");
  EXPECT_EQ(b.description, "flies");
  EXPECT_EQ(b.picture_file, "enemy02.bmp");
  EXPECT_EQ(b.hp_base, 16);
  EXPECT_EQ(b.attack_base, 9);
  EXPECT_EQ(b.spare, 0);
  EXPECT_EQ(b.special_kind, 3);
  EXPECT_EQ(en[2].name, "");  // past the end of the file
  EXPECT_EQ(en[2].hp_base, 0);
}

TEST(Tables, MagicFileLinesAreNameDescriptionTopWidthHeightKindLevelSpare) {
  // Width and height differ in both records, so a swap of the two would be caught here.
  const std::string text =
      "fire\r\nburns\r\n64\r\n32\r\n48\r\n19\r\n3\r\n-1\r\n"
      "ice\r\nfreezes\r\n128\r\n96\r\n16\r\n2\r\n5\r\n8\r\n";
  std::vector<tmagic> mg(2);
  TextReader r(text);
  read_magics(r, mg.data(), mg.size());
  const tmagic& a = mg[0];
  EXPECT_EQ(a.name, "fire");
  EXPECT_EQ(a.description, "burns");
  EXPECT_EQ(a.effect_top, 64);
  EXPECT_EQ(a.effect_width, 32);
  EXPECT_EQ(a.effect_height, 48);
  EXPECT_EQ(a.kind, 19);
  EXPECT_EQ(a.level, 3);
  EXPECT_EQ(a.spare, -1);
  const tmagic& b = mg[1];
  EXPECT_EQ(b.name, "ice");
  EXPECT_EQ(b.description, "freezes");
  EXPECT_EQ(b.effect_top, 128);
  EXPECT_EQ(b.effect_width, 96);
  EXPECT_EQ(b.effect_height, 16);
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.level, 5);
  EXPECT_EQ(b.spare, 8);
}

// All four tables share one text, so they must be read in the order they were written; a codec
// that used one line too many or too few would shift everything after it.
TEST(Tables, WrittenAndReadAgainAreTheSame) {
  std::vector<tevent> ev(4);
  // Bytes above 0x7F must come back unchanged. Entries 1 and 2 keep their defaults, so unset
  // records make the trip too.
  ev[0] = {1, "\x82\xa0\x82\xa2", 2, 3, 4, 5, 6, -700, 250};
  ev[3] = {255, "", 0, 0, 0, 0, 0, INT32_MAX, 0};
  std::vector<tenemy> en(2);
  en[1] = {"slime", "soft", "e01.bmp", 3, 4, 5, 59};
  std::vector<tmagic> mg(2);
  mg[0] = {"fire", "hot", 64, 32, 32, 19, 3, -1};
  std::vector<titem> it(2);
  it[1] = {"herb", "heals", 255, 3, INT32_MIN};

  TextWriter w;
  write_events(w, ev.data(), ev.size());
  write_enemies(w, en.data(), en.size());
  write_magics(w, mg.data(), mg.size());
  write_items(w, it.data(), it.size());
  // A record takes a fixed number of lines whatever it holds, since an empty string still gets its
  // own line.
  EXPECT_EQ(w.lines(), 4 * kEventLines + 2 * kEnemyLines + 2 * kMagicLines + 2 * kItemLines);

  std::vector<tevent> ev2(4);
  std::vector<tenemy> en2(2);
  std::vector<tmagic> mg2(2);
  std::vector<titem> it2(2);
  TextReader r(w.text());
  read_events(r, ev2.data(), ev2.size());
  read_enemies(r, en2.data(), en2.size());
  read_magics(r, mg2.data(), mg2.size());
  read_items(r, it2.data(), it2.size());
  TextWriter w2;
  write_events(w2, ev2.data(), ev2.size());
  write_enemies(w2, en2.data(), en2.size());
  write_magics(w2, mg2.data(), mg2.size());
  write_items(w2, it2.data(), it2.size());
  // Comparing the texts covers every written field at once, but a fault that reader and writer
  // share could cancel out. The direct checks below and the literal files above guard against
  // that.
  EXPECT_EQ(w2.text(), w.text());
  EXPECT_EQ(ev2[0].cond_gold, -700);
  EXPECT_EQ(ev2[0].text, "\x82\xa0\x82\xa2");
  EXPECT_EQ(en2[1].special_kind, 59);
  EXPECT_EQ(it2[1].value, INT32_MIN);
}

}  // namespace
}  // namespace tuvane
