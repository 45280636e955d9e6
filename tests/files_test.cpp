// Files of the program folder: names from data files are found inside it only, case-insensitively.
#include "vcl/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/environment.h"
#include "vcl/sjis.h"
#include "vcl/types.h"

namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture, and with it a new world, for each test. A test puts files on
// disk through make, asks vcl for them by the name a data file would hold, and compares the answer
// with full, which spells the expected path from the same folder.
class ProgramFolderFiles : public ::testing::Test {
 protected:
  // Creates a file by its bytes on disk (sub-folders included).
  void make(const std::string& relative) {
    // The bytes of the name reach the disk unchanged, which lets a test store a CP932 name beside
    // UTF-8 ones. The parent is made first because an ofstream creates no folders.
    const fs::path p = world.folder() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  std::string full(const std::string& relative) const { return world.folder().string() + "/" + relative; }
  testenv::World world{false};
};

TEST_F(ProgramFolderFiles, ProgramFolderIsTheOverrideOrTheExecutablesFolder) {
  EXPECT_EQ(vcl::ProgramFolder(), world.folder().string() + "/");
  // An empty override falls back to the folder of the running test program, which Linux gives
  // through the /proc link.
  vcl::SetProgramFolder("");
  EXPECT_EQ(vcl::ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
  vcl::SetProgramFolder(world.folder().string());  // the separator is added
  EXPECT_EQ(vcl::ProgramFolder(), world.folder().string() + "/");
}

TEST_F(ProgramFolderFiles, NamesAreFoundWithoutRegardToCase) {
  make("Map0.DAT");
  make("pics/Face01.bmp");
  make("both.wav");
  // The pair needs a case-sensitive file system: elsewhere this call would reopen both.wav and the
  // exact-name rows below would fail.
  make("BOTH.WAV");
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"Map0.DAT", "Map0.DAT"},
      {"map0.dat", "Map0.DAT"},
      {"MAP0.dat", "Map0.DAT"},
      {"PICS\\face01.BMP", "pics/Face01.bmp"},
      {"pics/Face01.bmp", "pics/Face01.bmp"},
      {"both.wav", "both.wav"},
      {"BOTH.WAV", "BOTH.WAV"},
      {"Both.Wav", "BOTH.WAV"},  // several matches: the first in byte order
  };
  // An exact spelling wins before byte order counts: "both.wav" finds both.wav although 'B' (0x42)
  // sorts before 'b' (0x62). Only "Both.Wav", which matches neither file exactly, falls to the
  // byte order.
  for (const Case& c : cases) {
    const auto found = vcl::FindInProgramFolder(c.name);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, full(c.found)) << c.name;
  }
  EXPECT_FALSE(vcl::FindInProgramFolder("map1.dat"));
  EXPECT_FALSE(vcl::FindInProgramFolder("pics"));  // a folder is no file
  EXPECT_FALSE(vcl::FindInProgramFolder("Map0.DAT/x"));
}

TEST_F(ProgramFolderFiles, JapaneseNamesAreFoundAsStoredOrAsUtf8) {
  make("顔.bmp");        // stored in the system's UTF-8
  make("\x83\x5C.wav");  // stored as its CP932 bytes ("ソ", second byte '\')
  make("ソ/表.mid");     // two characters whose second byte is '\' in CP932
  const auto utf8 = vcl::FindInProgramFolder(vcl::Utf8ToCp932("顔.BMP"));
  ASSERT_TRUE(utf8);
  EXPECT_EQ(*utf8, full("顔.bmp"));
  // The name starts with the bytes 83 5C. A search that split at each 5C byte would look for a
  // file ".wav" in a folder "\x83".
  const auto raw = vcl::FindInProgramFolder(vcl::Utf8ToCp932("ソ.WAV"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, full("\x83\x5C.wav"));
  // In CP932 this begins 83 5C 5C 95 5C. Only the middle 5C is a separator, the other two are
  // second bytes.
  const auto nested = vcl::FindInProgramFolder(vcl::Utf8ToCp932("ソ\\表.mid"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, full("ソ/表.mid"));
}

TEST_F(ProgramFolderFiles, NamesThatWouldLeaveTheFolderAreRefused) {
  // A file beside the program folder, and one at the top, that such names would reach.
  const fs::path outside = world.folder().parent_path() / (world.folder().filename().string() + "-outside");
  // The file really exists, so an empty result for a name that leads to it comes from the refusal
  // and not from a missing file.
  std::ofstream(outside) << "secret";
  // The folder sub must exist for "sub/../../" to lead anywhere, and sub/x is what "sub/./x" and
  // "sub//x" would reach if such parts were tolerated.
  make("sub/x");
  const std::string beside = outside.filename().string();
  // The name with the zero byte is built with its length, 6, because a plain literal would end at
  // the zero and leave just "sub".
  const std::string names[] = {
      "../" + beside,
      "..\\" + beside,
      "sub/../../" + beside,
      "/etc/passwd",
      "\\etc\\passwd",
      "",
      ".",
      "..",
      "sub/./x",
      "sub//x",
      "sub/",
      "C:\\windows\\win.ini",
      "C:x",
      std::string("sub\0/x", 6),
      // Trailing blanks and dots dropped, these name "..", "." or nothing.
      ".. /" + beside,
      "... /" + beside,
      "sub/.. /.. /" + beside,
      " ",
      ". .",
      "sub/ ./x",
  };
  for (const std::string& name : names) {
    EXPECT_FALSE(vcl::FindInProgramFolder(name)) << name;
    try {
      vcl::PathForReading(name);
      // ADD_FAILURE does not leave the test, so the remaining names are still tried and the
      // outside file is still removed.
      ADD_FAILURE() << "read accepted: " << name;
    } catch (const vcl::EFOpenError& e) {
      // The text tells a refused name from an allowed one that is missing, which gives "Cannot
      // open file".
      EXPECT_NE(e.Message().find("Invalid file name"), std::string::npos) << name;
    }
    EXPECT_THROW(vcl::PathForWriting(name), vcl::EFOpenError) << name;
  }
  // It lies outside the world's folder, so the test removes it itself.
  fs::remove(outside);
}

TEST_F(ProgramFolderFiles, TrailingBlanksAndDotsNameTheSameFile) {
  make("tiles.bmp");
  make("pics/Face01.bmp");
  make(vcl::Utf8ToCp932("ソ.bmp"));
  for (const std::string name : {"tiles.bmp ", "tiles.bmp.", "tiles.bmp. .", "TILES.BMP  ", "tiles.bmp..."}) {
    const auto found = vcl::FindInProgramFolder(name);
    ASSERT_TRUE(found) << "[" << name << "]";
    EXPECT_EQ(*found, full("tiles.bmp")) << "[" << name << "]";
    EXPECT_EQ(vcl::PathForReading(name), full("tiles.bmp"));
    EXPECT_EQ(vcl::PathForWriting(name), full("tiles.bmp"));
  }
  // The endings are dropped from each part of the path, not just from the last. An empty result
  // compares unequal to a string, so no separate check is needed.
  EXPECT_EQ(vcl::FindInProgramFolder("pics. \\face01.bmp "), full("pics/Face01.bmp"));
  EXPECT_EQ(vcl::FindInProgramFolder(vcl::Utf8ToCp932("ソ.bmp. ")), full(vcl::Utf8ToCp932("ソ.bmp")));
  // Not a blank or a dot: a different name.
  EXPECT_FALSE(vcl::FindInProgramFolder("tiles.bmp_"));
  // A blank in front belongs to the name.
  EXPECT_FALSE(vcl::FindInProgramFolder(" tiles.bmp"));
  // A new file is written without them.
  EXPECT_EQ(vcl::PathForWriting("new.dat. "), full("new.dat"));
}

TEST_F(ProgramFolderFiles, MissingFileGivesTheFrameworksMessage) {
  try {
    vcl::PathForReading("nothere.dat");
    FAIL() << "no exception";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + full("nothere.dat") + "\". No such file or directory");
  }
  try {
    vcl::PathForReading("sub\\nothere.dat");
    FAIL() << "no exception";
  } catch (const vcl::EFOpenError& e) {
    // The folder sub is missing as well, yet the message is the same, and it shows the path with
    // '/' where the caller wrote a backslash.
    EXPECT_EQ(e.Message(), "Cannot open file \"" + full("sub/nothere.dat") + "\". No such file or directory");
  }
  make("there.dat");
  EXPECT_EQ(vcl::PathForReading("THERE.dat"), full("there.dat"));
}

TEST_F(ProgramFolderFiles, WritingReusesAnExistingFileOrMakesOneInTheFolder) {
  make("MyState.sta");
  make("Save/old.dat");
  // The spelling on disk is returned, so saving does not leave a second file that differs in case
  // only.
  EXPECT_EQ(vcl::PathForWriting("mystate.sta"), full("MyState.sta"));
  EXPECT_EQ(vcl::PathForWriting("youritem.dat"), full("youritem.dat"));
  // The folder part is matched with the existing Save even though the file itself is new.
  EXPECT_EQ(vcl::PathForWriting("SAVE\\new.dat"), full("Save/new.dat"));
  EXPECT_EQ(vcl::PathForWriting(vcl::Utf8ToCp932("記録.dat")), full("記録.dat"));
}

}  // namespace
