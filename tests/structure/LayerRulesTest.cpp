// The layering rules the README tours state, checked where they can be: on the sources' includes and
// words, and on the symbols of the built libraries (a library that needs a symbol only a higher one
// defines depends on it, whatever its headers say).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SourceTree.h"

namespace {

namespace fs = std::filesystem;
using structure::Listed;
using structure::Repository;
using structure::SourceTree;

bool IsSource(const std::string& path) {
  const std::string extension = fs::path(path).extension().string();
  return extension == ".h" || extension == ".cpp";
}

std::vector<std::string> SourcesUnder(const std::string& folder) {
  std::vector<std::string> sources;
  for (const std::string& file : Repository().Files()) {
    if (file.rfind(folder + "/", 0) == 0 && IsSource(file)) sources.push_back(file);
  }
  return sources;
}

// The source's lines with comments and the insides of string and character literals blanked, so that
// words are looked for in code only.
std::vector<std::string> CodeLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    std::string code;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (inBlock) {
        if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') inBlock = false, ++i;
        continue;
      }
      if (quote) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0, code += c;
        continue;
      }
      if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
      if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        inBlock = true;
        ++i;
        continue;
      }
      if (c == '"' || c == '\'') quote = c;
      code += c;
    }
    lines.push_back(code);
  }
  return lines;
}

bool HasWord(const std::string& code, const std::string& word, size_t* at = nullptr) {
  const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t found = code.find(word); found != std::string::npos; found = code.find(word, found + 1)) {
    const size_t end = found + word.size();
    if ((found == 0 || !isWordChar(code[found - 1])) && (end >= code.size() || !isWordChar(code[end]))) {
      if (at) *at = found;
      return true;
    }
  }
  return false;
}

// ---- the driver: four concerns ----

// Each driver source's concern, 1 to 4, from the tour's numbered sections.
std::map<std::string, int> DriverConcerns() {
  std::map<std::string, int> concerns;
  std::istringstream in(Repository().Read("driver/README.md"));
  int concern = 0;
  std::string section;
  const auto take = [&] {
    for (const std::string& name : structure::NamedFiles(section)) {
      if (concern > 0 && Repository().IsFile("driver/" + name)) concerns["driver/" + name] = concern;
    }
    section.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      take();
      concern = std::isdigit(static_cast<unsigned char>(line[3])) ? line[3] - '0' : 0;
    }
    section += line + "\n";
  }
  take();
  return concerns;
}

// The driver files a driver source includes, as the driver's include path finds them.
std::vector<std::string> DriverIncludes(const std::string& file) {
  std::vector<std::string> found;
  for (const std::string& name : structure::Includes(Repository().Read(file))) {
    for (const std::string& candidate : {"driver/" + name, "driver/include/" + name}) {
      if (Repository().IsFile(candidate)) {
        found.push_back(candidate);
        break;
      }
    }
  }
  return found;
}

TEST(DriverLayers, EverySourceBelongsToAConcernOfTheTour) {
  const std::map<std::string, int> concerns = DriverConcerns();
  std::vector<std::string> faults;
  for (const std::string& file : SourcesUnder("driver")) {
    if (!concerns.count(file)) faults.push_back(file + " is in none of the tour's four concerns");
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(DriverLayers, FilesIncludeEachOtherInCirclesOnlyWithinAConcern) {
  const std::map<std::string, int> concerns = DriverConcerns();
  std::map<std::string, std::vector<std::string>> edges;
  for (const auto& [file, concern] : concerns) edges[file] = DriverIncludes(file);

  // Tarjan's strongly connected components: a component of more than one file is a circle of includes.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<std::string> faults;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& file) {
    index[file] = low[file] = next++;
    stack.push_back(file);
    onStack.insert(file);
    for (const std::string& to : edges[file]) {
      if (!index.count(to)) {
        visit(to);
        low[file] = std::min(low[file], low[to]);
      } else if (onStack.count(to)) {
        low[file] = std::min(low[file], index[to]);
      }
    }
    if (low[file] != index[file]) return;
    std::vector<std::string> circle;
    std::set<int> touched;
    for (std::string member; member != file;) {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      circle.push_back(member + " (" + std::to_string(concerns.count(member) ? concerns.at(member) : 0) + ")");
      touched.insert(concerns.count(member) ? concerns.at(member) : 0);
    }
    if (touched.size() > 1) {
      std::string text = "a circle of includes across concerns:";
      for (const std::string& member : circle) text += " " + member;
      faults.push_back(text);
    }
  };
  for (const auto& [file, concern] : concerns) {
    if (!index.count(file)) visit(file);
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(DriverLayers, TheDataPathIncludesNothingOfUsbFiltersOrMidi) {
  const std::map<std::string, int> concerns = DriverConcerns();
  // The platform's USB, kernel-streaming and MIDI headers.
  const char* const kForeignPrefixes[] = {"usb", "ks", "dmus"};
  std::vector<std::string> faults;
  for (const auto& [file, concern] : concerns) {
    if (concern != 2) continue;
    for (const std::string& included : DriverIncludes(file)) {
      const auto other = concerns.find(included);
      if (other != concerns.end() && other->second > 2) {
        faults.push_back(file + " includes " + included + " of concern " + std::to_string(other->second));
      }
    }
    for (const std::string& name : structure::Includes(Repository().Read(file))) {
      for (const char* prefix : kForeignPrefixes) {
        if (name.rfind(prefix, 0) == 0) faults.push_back(file + " includes <" + name + ">");
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(DriverLayers, KernelCodeUsesNoExceptionsNoStandardContainersAndNoHeapButThePool) {
  const std::set<std::string> kForbiddenHeaders = {
      "array", "deque", "exception", "forward_list", "functional", "list",          "map",          "memory",
      "queue", "set",   "stack",     "stdexcept",    "string",     "unordered_map", "unordered_set", "vector"};
  const char* const kForbiddenWords[] = {"throw", "try", "catch"};
  // ("free" is the name kernel streaming gives an object's own release routine, so it stays allowed.)
  const char* const kForbiddenCalls[] = {"malloc", "calloc", "realloc", "operator new"};
  std::vector<std::string> faults;
  for (const std::string& file : SourcesUnder("driver")) {
    const std::string text = Repository().Read(file);
    for (const std::string& name : structure::Includes(text)) {
      if (kForbiddenHeaders.count(name)) faults.push_back(file + " includes <" + name + ">");
    }
    const std::vector<std::string> lines = CodeLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string where = file + ":" + std::to_string(i + 1);
      if (lines[i].find_first_not_of(' ') != std::string::npos && lines[i][lines[i].find_first_not_of(' ')] == '#') {
        continue;
      }
      for (const char* word : kForbiddenWords) {
        if (HasWord(lines[i], word)) faults.push_back(where + " uses " + word);
      }
      size_t at = 0;
      for (const char* call : kForbiddenCalls) {
        if (!HasWord(lines[i], call, &at)) continue;
        const size_t next = lines[i].find_first_not_of(' ', at + std::string(call).size());
        if (next != std::string::npos && lines[i][next] == '(') faults.push_back(where + " calls " + call);
      }
      // Objects are built in pool memory (placement new) and never deleted by expression.
      if (HasWord(lines[i], "new", &at)) {
        const size_t next = lines[i].find_first_not_of(' ', at + 3);
        if (next == std::string::npos || lines[i][next] != '(') faults.push_back(where + " allocates with new");
      }
      if (HasWord(lines[i], "delete", &at) && lines[i].rfind('=', at) == std::string::npos) {
        faults.push_back(where + " deletes");
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

// ---- the platform layer, the emulated interface, Sarnel ----

TEST(PlatformLayer, TheDeliverablesIncludeThePlatformOnlyByItsOwnHeaderNames) {
  std::vector<std::string> faults;
  for (const char* folder : {"driver", "asio", "Panel", "vlframework"}) {
    for (const std::string& file : SourcesUnder(folder)) {
      for (const std::string& name : structure::Includes(Repository().Read(file))) {
        for (const char* own : {"sim/", "km/", "ks/"}) {
          if (name.rfind(own, 0) == 0) faults.push_back(file + " includes the layer's own " + name);
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(HardwareLayer, TheEmulatedInterfaceStandsOnThePlatformAlone) {
  const char* const kSystem[] = {"driver/", "asio/", "Panel/", "vlframework/", "tools/", "outside/"};
  const auto inSystem = [&](const std::string& path) {
    return std::any_of(std::begin(kSystem), std::end(kSystem),
                       [&](const char* folder) { return path.rfind(folder, 0) == 0; });
  };
  std::vector<std::string> faults;
  for (const std::string& file : SourcesUnder("hardware")) {
    for (const std::string& name : structure::Includes(Repository().Read(file))) {
      // An include is the system's when every file it can name is.
      std::vector<std::string> candidates;
      const std::string end = "/" + name;
      for (const std::string& path : Repository().Files()) {
        if (path == name || (path.size() > end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0)) {
          candidates.push_back(path);
        }
      }
      if (!candidates.empty() && std::all_of(candidates.begin(), candidates.end(), inSystem)) {
        faults.push_back(file + " includes " + name + " (" + candidates.front() + ")");
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(SarnelLayer, EveryRequestToAUnitGoesThroughKernelRequests) {
  std::vector<std::string> faults;
  for (const std::string& file : SourcesUnder("asio")) {
    if (file == "asio/KernelRequests.cpp") continue;
    const std::vector<std::string> lines = CodeLines(Repository().Read(file));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (HasWord(lines[i], "DeviceIoControl")) faults.push_back(file + ":" + std::to_string(i + 1));
    }
  }
  EXPECT_TRUE(faults.empty()) << "DeviceIoControl outside KernelRequests.cpp:" << Listed(faults);
}

// ---- symbols of the built libraries ----

struct Symbols {
  std::set<std::string> defined;    // global definitions, weak ones too
  std::set<std::string> undefined;  // needed from elsewhere
};

Symbols ReadSymbols(const std::string& arguments) {
  Symbols symbols;
  const std::string command = std::string(VL_NM) + " " + arguments + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return symbols;
  // Whole, then line by line: a demangled name may be longer than any buffer.
  std::string output;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, got);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first, second;
    fields >> first;
    if (line.empty() || line.back() == ':') continue;
    if (line[0] == ' ') {
      std::string name;
      std::getline(fields >> std::ws, name);
      if (first == "U") symbols.undefined.insert(name);
      continue;
    }
    fields >> second;
    std::string name;
    std::getline(fields >> std::ws, name);
    // Weak ones count: a class's vtable and type information are weak definitions in the unit of its key
    // function, and a library that needs them needs that unit. (A library emits the inline code it uses
    // itself, so what it leaves undefined is what another unit must give.)
    if (second.size() == 1 && std::string("TDBRVW").find(second[0]) != std::string::npos) symbols.defined.insert(name);
  }
  return symbols;
}

TEST(FrameworkLayers, TheControlCoreIncludesNoControlButTheMenuModelAndNotTheApplicationObject) {
  const std::set<std::string> kMenuModel = {"Controls/MenuDescriptor.h", "Controls/MenuItemDescriptor.h"};
  std::vector<std::string> faults;
  for (const char* folder : {"vlframework/ControlBase", "vlframework/System"}) {
    for (const std::string& file : SourcesUnder(folder)) {
      for (const std::string& name : structure::Includes(Repository().Read(file))) {
        if (name.rfind("Controls/", 0) == 0 && !kMenuModel.count(name)) faults.push_back(file + " includes " + name);
      }
    }
  }
  // The application object is built above the core, which reaches it through the services it installs
  // (Application/ApplicationServices.h). The system window (OSWindow), in System/ too, is above both.
  std::vector<std::string> core = {"vlframework/Application/FrameworkAppInstance.cpp",
                                   "vlframework/Application/KeyParam.h", "vlframework/Application/KeyParam.cpp"};
  for (const char* folder : {"vlframework/ControlBase", "vlframework/System"}) {
    for (const std::string& file : SourcesUnder(folder)) {
      if (file.find("/OSWindow.") == std::string::npos) core.push_back(file);
    }
  }
  for (const std::string& file : core) {
    for (const std::string& name : structure::Includes(Repository().Read(file))) {
      if (name == "Application/FrameworkApp.h") faults.push_back(file + " includes " + name);
    }
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(FrameworkLayers, EachLibraryNeedsNothingThatALibraryAboveItDefines) {
  // "name=archive" entries, bottom to top.
  std::vector<std::pair<std::string, Symbols>> layers;
  std::istringstream list(VL_FRAMEWORK_LAYERS);
  for (std::string entry; std::getline(list, entry, '|');) {
    const size_t equals = entry.find('=');
    layers.emplace_back(entry.substr(0, equals), ReadSymbols("-C \"" + entry.substr(equals + 1) + "\""));
    ASSERT_FALSE(layers.back().second.defined.empty()) << "no symbols read for " << entry;
  }
  ASSERT_GE(layers.size(), 2u);
  std::vector<std::string> faults;
  // What a library and the ones below it define, which it may leave undefined in one unit.
  std::set<std::string> below;
  for (size_t low = 0; low < layers.size(); ++low) {
    below.insert(layers[low].second.defined.begin(), layers[low].second.defined.end());
    for (size_t high = low + 1; high < layers.size(); ++high) {
      for (const std::string& name : layers[low].second.undefined) {
        if (!below.count(name) && layers[high].second.defined.count(name)) {
          faults.push_back(layers[low].first + " needs " + name + " of " + layers[high].first);
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

TEST(SarnelLayer, TheModuleExportsTheFourServerEntriesAndNothingElse) {
  const Symbols exported = ReadSymbols("-D --defined-only \"" VL_SARNEL_MODULE "\"");
  const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"};
  EXPECT_EQ(exported.defined, expected);
}

}  // namespace
