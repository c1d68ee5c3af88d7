// The map cannot drift: the walks of docs/ARCHITECTURE.md name functions where they are defined, every file
// a README.md tour or the map names exists, and Control.h's index says where each virtual is defined. The
// checks are first shown to catch drift in a small tree of their own, then run on the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "SourceTree.h"

namespace {

namespace fs = std::filesystem;
using structure::Listed;
using structure::Repository;
using structure::SourceTree;

// A tree written for one test under the test's temporary folder.
class SmallTree : public ::testing::Test {
 protected:
  // Creates any missing folders on the way and writes the text as given, in binary so no newline
  // is translated; an existing file is overwritten.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Scans the folder anew on each call, so a tree taken after a Write sees the new file; each test
  // writes everything before it asks for the tree.
  SourceTree Tree() const { return SourceTree(root_); }

  void SetUp() override {
    // The folder name carries the process id and the test's name, so tests run by separate
    // processes, or one after another, each get their own tree.
    root_ = fs::path(::testing::TempDir()) /
            (std::string("structure_") + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything left under the same name by an earlier run is removed before the files are written.
    fs::remove_all(root_);
    // Engine.cpp holds one case for each rule of DefinesFunction: a name inside a comment line, a
    // free function inside an unnamed namespace, a member definition whose parameters run onto the
    // next line, an indented call, and a declaration ending in ';'.
    Write("src/Engine.cpp",
          "// Engine::Start( in a comment defines nothing\n"
          "namespace {\n"
          "int Helper(int x) { return x; }\n"
          "}  // namespace\n"
          "int Engine::Start(int rate,\n"
          "                  int flags) {\n"
          "  Engine::Stop(rate);\n"
          "  return Helper(flags);\n"
          "}\n"
          "int Declared(int x);\n");
    // The header opens Engine with 'class Engine {', the form DefinesClass accepts from a class
    // keyword line.
    Write("src/Engine.h", "class Engine {\n public:\n  int Start(int rate, int flags);\n};\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

// Start fails because the only margin line holding it has '::' right before it, and Engine::Sta
// fails because 'r' follows it; 'Declared(int x);' reaches ';' before any '{'.
TEST_F(SmallTree, AFunctionIsDefinedOnlyWhereItsNameStartsALineWithABody) {
  const std::string text = Tree().Read("src/Engine.cpp");
  struct Case {
    const char* name;
    bool defined;
  } const cases[] = {
      {"Engine::Start", true},  // its parameters run over two lines
      {"Helper", true},         // a free function
      {"Engine::Stop", false},  // only called, indented
      {"Declared", false},      // declared, no body
      {"Start", false},         // a member is not a free function
      {"Engine::Sta", false},   // a prefix of a name is not the name
  };
  for (const Case& c : cases) EXPECT_EQ(structure::DefinesFunction(text, c.name), c.defined) << c.name;
  // Engine.cpp has no class line, but a margin line starts with 'Engine::', which DefinesClass
  // takes as the class being defined there; Engin fails because the text never holds 'Engin::'.
  EXPECT_TRUE(structure::DefinesClass(text, "Engine"));
  EXPECT_TRUE(structure::DefinesClass(Tree().Read("src/Engine.h"), "Engine"));
  EXPECT_FALSE(structure::DefinesClass(text, "Engin"));
}

// Only the Walk section is checked: its heading prefixes each fault, while Gone under Layers and
// Glossary gives none. Step 1 records src/Engine.cpp for Engine, so the bare Engine::Start
// resolves but Engine::Pause does not; Other was never given a file, and `src/` and `src/Engine.h`
// resolve from the root.
TEST_F(SmallTree, AWalkStepWithAMissingFileOrFunctionIsAFault) {
  Write("docs/MAP.md",
        "## Layers\n"
        "`src/Gone.cpp:Gone` is outside the walks\n"
        "## Walk 1: start\n"
        "1. `src/Engine.cpp:Engine::Start` calls `src/Engine.cpp:Helper`, then `Engine::Start` again.\n"
        "2. `src/Engine.cpp:Engine::Stop` stops it; `src/Missing.cpp:Run` runs; `Engine::Pause` pauses.\n"
        "3. `Other::Thing` has no file; `src/` and `src/Engine.h` are folders and files, `src/gone/` is not.\n"
        "## Glossary\n"
        "`src/Gone.cpp:Gone` after the walks\n");
  const std::vector<std::string> faults = structure::CheckWalks(Tree(), "docs/MAP.md");
  const std::vector<std::string> expected = {
      "Walk 1: start: `src/Engine.cpp:Engine::Stop`: src/Engine.cpp does not define Engine::Stop",
      "Walk 1: start: `src/Missing.cpp:Run`: no file src/Missing.cpp",
      "Walk 1: start: `Engine::Pause`: not defined in the files given for its class",
      "Walk 1: start: `Other::Thing`: no step before it gives a file for Other",
      "Walk 1: start: `src/gone/`: no such file or folder",
  };
  EXPECT_EQ(faults, expected) << Listed(faults);
}

// With scope lib, `.cpp` after `sub/Widget.h` becomes sub/Widget.cpp, bare `Widget.h` is found in
// lib/sub, and `src/Engine.h` resolves from the root. LWidget has no known extension and
// `-DFLAG=ON` starts with '-', so neither counts as a file; `.cpp` after `Plain.h` yields the
// missing Plain.cpp.
TEST_F(SmallTree, ATourNamesFilesByPathByNameAndAsNameWithASecondExtension) {
  Write("lib/sub/Widget.h", "");
  Write("lib/sub/Widget.cpp", "");
  Write("lib/Plain.h", "");
  Write("lib/README.md",
        "- `sub/Widget.h`/`.cpp`, `Plain.h`, `Widget.h`, `src/Engine.h`, `sub/` and `LWidget` (a class).\n"
        "- `Plain.h`/`.cpp` lost its source; `Gone.h` is gone, `sub/Old.h` moved, `-DFLAG=ON` is a flag.\n");
  const std::vector<std::string> faults = structure::CheckNamedFiles(Tree(), "lib/README.md", "lib");
  const std::vector<std::string> expected = {
      "lib/README.md: `Plain.cpp` is no file or folder",
      "lib/README.md: `Gone.h` is no file or folder",
      "lib/README.md: `sub/Old.h` is no file or folder",
  };
  EXPECT_EQ(faults, expected) << Listed(faults);
}

TEST_F(SmallTree, AVirtualIndexMustNameTheDefiningFileInSlotOrderAndMissNoOutOfLineVirtual) {
  // The index puts Draw before Close in Base.cpp though Close's slot comes first, and its
  // continuation line adds Gone to Base.cpp. Inline has a body spanning three lines, so it needs
  // no entry; Draw's declaration spans two lines and ends in ';'.
  Write("ui/Base.h",
        "// Where the virtual operations are defined:\n"
        "//   Base.cpp: Draw, Close,\n"
        "//     Gone\n"
        "//   Other.cpp: Show\n"
        "#pragma once\n"
        "class Base {\n"
        "  // ---- the virtual operations, in slot order ----\n"
        "  virtual int Close();\n"
        "  virtual int Inline() {\n"
        "    return 0;\n"
        "  }\n"
        "  virtual int Draw(int x,\n"
        "                   int y);\n"
        "  virtual int Show();\n"
        "  virtual int Forgotten();\n"
        "  // ---- the rest ----\n"
        "  int NotVirtual();\n"
        "};\n");
  Write("ui/Base.cpp", "int Base::Close() { return 0; }\nint Base::Draw(int x, int y) { return x + y; }\n");
  // Other.cpp defines only Hide, so the index entry putting Show there must fail.
  Write("ui/Other.cpp", "int Base::Hide() { return 0; }\n");
  // Faults come in index order, followed by the bodiless virtuals the index omits.
  const std::vector<std::string> faults = structure::CheckVirtualIndex(Tree(), "ui/Base.h", "Base");
  const std::vector<std::string> expected = {
      "ui/Base.h: Close is out of slot order in Base.cpp's entry",
      "ui/Base.h: the index lists Gone, which is no virtual operation there",
      "ui/Base.h: the index puts Show in Other.cpp, which does not define it",
      "ui/Base.h: Forgotten has no body there and is not in the index",
  };
  EXPECT_EQ(faults, expected) << Listed(faults);
}

// ---- the repository ----

TEST(RepositoryMap, EveryWalkStepNamesAFileThatDefinesItsFunction) {
  const std::vector<std::string> faults = structure::CheckWalks(Repository(), "docs/ARCHITECTURE.md");
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(RepositoryMap, EveryFileTheMapAndTheToursNameExists) {
  // The map names files anywhere; a tour names its own folder's.
  std::vector<std::pair<std::string, std::string>> documents = {{"docs/ARCHITECTURE.md", ""}};
  for (const std::string& file : Repository().Files()) {
    const fs::path path(file);
    // A top-level README.md has an empty parent path, so its names resolve from the root like the
    // map's.
    if (path.filename() == "README.md") documents.emplace_back(file, path.parent_path().generic_string());
  }
  // A root that cannot be read gives an empty tree; requiring a known tour makes the test fail
  // then instead of passing with nothing checked.
  ASSERT_TRUE(Repository().IsFile("driver/README.md")) << "no tours under " << VL_SOURCE_DIR;
  std::vector<std::string> faults;
  for (const auto& [document, scope] : documents) {
    for (std::string& fault : structure::CheckNamedFiles(Repository(), document, scope)) faults.push_back(fault);
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(RepositoryMap, ControlHeaderIndexSaysWhereEachVirtualIsDefined) {
  // Each index entry must hold a definition of LControl::Name in a file beside Control.h.
  const std::vector<std::string> faults =
      structure::CheckVirtualIndex(Repository(), "vlframework/ControlBase/Control.h", "LControl");
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

}  // namespace
