/*
 * Implements the text checks that keep the architecture map, the README tours and Control.h's
 * virtual index in step with the source. A SourceTree scans a folder once into sets of relative
 * file and folder paths, then answers whether a path exists or whether a name resolves below a
 * folder, and Read supplies a file's text. DefinesFunction and DefinesClass look only at code
 * lines starting at the left margin, while BacktickSpans and NamedFiles pull names out of
 * documents. CheckWalks, CheckNamedFiles and CheckVirtualIndex combine these and return one
 * readable fault string per problem; an empty vector means the document agrees with the tree.
 */
#include "SourceTree.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace structure {

namespace fs = std::filesystem;

namespace {

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Non-empty, no leading digit, only letters, digits and '_'; it tells `Class::Method` spans and
// `.ext` spans apart from other text.
bool IsIdentifier(const std::string& text) {
  return !text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])) &&
         std::all_of(text.begin(), text.end(), IsIdentifierChar);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// 'ui/Base.h' gives 'ui'; a path without a slash gives the empty string, which Join treats as the
// root.
std::string FolderOf(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Splits on '\n' only, so a '\r' from a CRLF file stays at the line's end; a trailing newline adds
// no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines of code that start at the left margin: where this code base puts what a file defines. Comment
// lines and preprocessor lines are not code.
bool IsMarginCode(const std::string& line) {
  // A leading space or tab marks indented code, such as a call inside a body, so it is not margin
  // code.
  if (line.empty() || std::isspace(static_cast<unsigned char>(line[0]))) return false;
  return line.rfind("//", 0) != 0 && line.rfind("/*", 0) != 0 && line[0] != '#';
}

// The offsets of name in line where it stands alone: no identifier character (nor, with noQualifier, a
// "::") right before it, none right after it.
std::vector<size_t> WholeNameAt(const std::string& line, const std::string& name, bool noQualifier) {
  std::vector<size_t> found;
  // Searching again from at + 1 finds every occurrence, overlapping ones too.
  for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
    if (at > 0 && IsIdentifierChar(line[at - 1])) continue;
    // With name Start in 'int Engine::Start(', the '::' before it rejects the match, which keeps a
    // member from passing as a free function.
    if (noQualifier && at > 1 && line.compare(at - 2, 2, "::") == 0) continue;
    const size_t end = at + name.size();
    // The check after the match applies only when the name ends in an identifier character, so a
    // name given as 'Engine::' matches whatever follows it.
    if (IsIdentifierChar(name.back()) && end < line.size() && IsIdentifierChar(line[end])) continue;
    found.push_back(at);
  }
  return found;
}

// A span a document gives as a file or folder of the tree: a path, or a name with a source or data file's
// extension.
bool LooksLikeFile(const std::string& span) {
  // A leading '-' marks a command-line flag such as -DFLAG=ON; any span holding '..' is refused.
  if (span.empty() || span[0] == '-' || span.find("..") != std::string::npos) return false;
  for (char c : span) {
    if (!IsIdentifierChar(c) && c != '.' && c != '/' && c != '-') return false;
  }
  // With a slash, a span counts if it starts with a letter or '.', so 'sub/' counts and '/usr/x'
  // or '1/2' do not; without one it must end in an extension below, so 'Plain.h' counts and
  // 'LWidget' does not.
  if (span.find('/') != std::string::npos) return std::isalpha(static_cast<unsigned char>(span[0])) || span[0] == '.';
  static const char* const kExtensions[] = {".h",   ".cpp",  ".c",   ".py",  ".cmake", ".txt",
                                            ".md",  ".png",  ".xml", ".ini", ".sh",    ".json"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* extension) { return EndsWith(span, extension); });
}

}  // namespace

SourceTree::SourceTree(const fs::path& root) : root_(root) {
  std::error_code error;
  // An error ends the scan without a report, so a root that cannot be read yields an empty tree.
  for (fs::recursive_directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    // Paths are kept relative to the root with '/' separators, the form the documents and callers
    // use.
    const std::string relative = fs::relative(it->path(), root_).generic_string();
    const std::string name = it->path().filename().string();
    // Only at the top level, '.git' and every entry whose name starts with 'build' are skipped,
    // and such folders are not entered.
    if (it.depth() == 0 && (name == ".git" || name.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      folders_.insert(relative);
    } else {
      files_.insert(relative);
    }
  }
}

std::string SourceTree::Read(const std::string& relative) const {
  // A file that cannot be opened gives empty text.
  std::ifstream in(root_ / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tried in order: folder/name or the name as given exists; else a name with a slash matches any
// path ending in '/' plus it; else a bare name matches any path below folder whose last part it
// is. Example: 'Widget.h' with folder 'lib' finds 'lib/sub/Widget.h'.
bool SourceTree::Resolves(const std::string& given, const std::string& folder) const {
  std::string name = given;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  for (const std::string& candidate : {Join(folder, name), name}) {
    if (IsFile(candidate) || IsFolder(candidate)) return true;
  }
  if (name.find('/') != std::string::npos) {
    // 'sub/Old.h' would match 'x/sub/Old.h' anywhere in the tree, not only below folder.
    const std::string end = "/" + name;
    const auto hasEnd = [&](const std::string& path) { return EndsWith(path, end); };
    return std::any_of(files_.begin(), files_.end(), hasEnd) || std::any_of(folders_.begin(), folders_.end(), hasEnd);
  }
  // With an empty folder the prefix is empty, so a bare name may match any path in the tree.
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  const auto below = [&](const std::string& path) {
    return path.rfind(prefix, 0) == 0 && (path == prefix + name || EndsWith(path, "/" + name));
  };
  return std::any_of(files_.begin(), files_.end(), below) || std::any_of(folders_.begin(), folders_.end(), below);
}

const SourceTree& Repository() {
  // Built on the first call and shared by every later caller, so the repository is scanned once
  // per process.
  static const SourceTree tree{fs::path(VL_SOURCE_DIR)};
  return tree;
}

std::string Listed(const std::vector<std::string>& faults) {
  std::string text;
  // Each fault goes on its own indented line of gtest's failure message.
  for (const std::string& fault : faults) text += "\n  " + fault;
  return text;
}

bool DefinesFunction(const std::string& text, const std::string& name) {
  // An unqualified name must not follow '::', so a member definition does not count as a free
  // function of the same name; a qualified name may follow it.
  const bool qualified = name.find("::") != std::string::npos;
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!IsMarginCode(line)) continue;
    for (size_t at : WholeNameAt(line, name, !qualified)) {
      // Only spaces may stand between the name and its '('.
      size_t open = line.find_first_not_of(' ', at + name.size());
      if (open == std::string::npos || line[open] != '(') continue;
      // A body follows before any ';' (which would make it a declaration or a call).
      for (size_t j = i, from = open; j < lines.size(); ++j, from = 0) {
        // The scan starts at the '(' and a line with neither mark moves it on: 'int
        // Engine::Start(int rate,' has neither, and the next line's '{' proves a definition, while
        // 'int Declared(int x);' stops at ';'.
        const size_t stop = lines[j].find_first_of(";{", from);
        if (stop == std::string::npos) continue;
        if (lines[j][stop] == '{') return true;
        break;
      }
    }
  }
  return false;
}

// A class counts as defined where a margin line holds 'Name::', as an out-of-class member
// definition does, or where a line starting 'class ' or 'struct ' has the name followed on that
// line by something other than ';'. 'class Engine {' counts; 'class Engine;' and a bare 'class
// Engine' do not.
bool DefinesClass(const std::string& text, const std::string& name) {
  for (const std::string& line : Lines(text)) {
    if (!IsMarginCode(line)) continue;
    if (!WholeNameAt(line, name + "::", true).empty()) return true;
    for (const char* keyword : {"class ", "struct "}) {
      if (line.rfind(keyword, 0) != 0) continue;
      for (size_t at : WholeNameAt(line, name, true)) {
        if (line.find_first_not_of(' ', at + name.size()) != std::string::npos &&
            line[line.find_first_not_of(' ', at + name.size())] != ';') {
          return true;
        }
      }
    }
  }
  return false;
}

// Backticks pair in order of appearance and an odd last one is ignored; given whole text, a span
// may cross a newline.
std::vector<std::string> BacktickSpans(const std::string& line) {
  std::vector<std::string> spans;
  for (size_t open = line.find('`'); open != std::string::npos;) {
    const size_t close = line.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(line.substr(open + 1, close - open - 1));
    open = line.find('`', close + 1);
  }
  return spans;
}

// A span such as '.cpp' right after a file span names that file with its extension swapped, so
// '`sub/Widget.h`/`.cpp`' yields sub/Widget.h and sub/Widget.cpp. Any other span clears the
// remembered file, and the '.ext' span itself is never listed.
std::vector<std::string> NamedFiles(const std::string& text) {
  std::vector<std::string> names;
  std::string last;
  for (const std::string& span : BacktickSpans(text)) {
    const bool extensionOnly = span.size() > 1 && span[0] == '.' && IsIdentifier(span.substr(1));
    if (extensionOnly) {
      const size_t dot = last.rfind('.');
      // The dot must lie in the last path part and not open it, so 'sub/' or '.git' gets no
      // extension swapped in; with no slash, rfind gives npos and npos + 1 wraps to 0.
      if (!last.empty() && dot != std::string::npos && dot > last.rfind('/') + 1) {
        names.push_back(last.substr(0, dot) + span);
      }
      continue;
    }
    last.clear();
    if (!LooksLikeFile(span)) continue;
    last = span;
    names.push_back(span);
  }
  return names;
}

// Collects the targets of #include lines, quoted or angled, with spaces allowed before and after
// '#'; a line missing its closing delimiter adds nothing.
std::vector<std::string> Includes(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(text)) {
    const size_t hash = line.find_first_not_of(' ');
    if (hash == std::string::npos || line[hash] != '#') continue;
    const size_t word = line.find_first_not_of(' ', hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const size_t open = line.find_first_of("<\"", word + 7);
    if (open == std::string::npos) continue;
    const size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
    if (close != std::string::npos) names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

// Only sections whose heading starts '## Walk' are checked, and any other '## ' heading stops
// checking until the next walk. Three kinds of span are checked: 'path:Name', a bare
// 'Class::Method', and a path with a slash; every other span passes.
std::vector<std::string> CheckWalks(const SourceTree& tree, const std::string& map) {
  std::vector<std::string> faults;
  // The files each class was given with, over every walk so far: a later bare `Class::Method` is looked
  // for in them.
  std::map<std::string, std::set<std::string>> classFiles;
  std::string walk;
  for (const std::string& line : Lines(tree.Read(map))) {
    if (line.rfind("## ", 0) == 0) walk = line.rfind("## Walk", 0) == 0 ? line.substr(3) : std::string();
    if (walk.empty()) continue;
    for (const std::string& span : BacktickSpans(line)) {
      const std::string where = walk + ": `" + span + "`";
      size_t colon = span.find(':');
      // Skips each '::' so the first lone ':' splits path from name; in a bare 'Engine::Start' the
      // only colons form '::', so no path is split off.
      while (colon != std::string::npos && colon + 1 < span.size() && span[colon + 1] == ':') {
        colon = span.find(':', colon + 2);
      }
      if (colon != std::string::npos) {
        const std::string path = span.substr(0, colon);
        const std::string name = span.substr(colon + 1);
        const size_t scope = name.rfind("::");
        if (!tree.IsFile(path)) {
          faults.push_back(where + ": no file " + path);
          continue;
        }
        const std::string text = tree.Read(path);
        // A step may name a class as well as a function.
        if (!DefinesFunction(text, name) && !DefinesClass(text, name)) {
          faults.push_back(where + ": " + path + " does not define " + name);
          continue;
        }
        // Files are recorded only for steps that passed, keyed by the part before the last '::' or
        // by the whole name, and kept across walks, so a bare Class::Method may use a file given
        // in an earlier walk.
        classFiles[scope == std::string::npos ? name : name.substr(0, scope)].insert(path);
        continue;
      }
      const size_t scope = span.rfind("::");
      // Both sides must be plain identifiers, so 'a::b::c' is not checked as a step.
      if (scope != std::string::npos && IsIdentifier(span.substr(0, scope)) && IsIdentifier(span.substr(scope + 2))) {
        const auto files = classFiles.find(span.substr(0, scope));
        if (files == classFiles.end()) {
          faults.push_back(where + ": no step before it gives a file for " + span.substr(0, scope));
          continue;
        }
        const bool defined = std::any_of(files->second.begin(), files->second.end(), [&](const std::string& path) {
          return DefinesFunction(tree.Read(path), span);
        });
        if (!defined) faults.push_back(where + ": not defined in the files given for its class");
      } else if (span.find('/') != std::string::npos && LooksLikeFile(span) && !tree.Resolves(span, "")) {
        faults.push_back(where + ": no such file or folder");
      }
    }
  }
  return faults;
}

// Each occurrence is checked, so a missing name repeated in the document gives one fault per
// occurrence.
std::vector<std::string> CheckNamedFiles(const SourceTree& tree, const std::string& document,
                                         const std::string& scope) {
  std::vector<std::string> faults;
  const std::vector<std::string> names = NamedFiles(tree.Read(document));
  // A bare name may also stand below a folder the document names ("`tests/driver/` ... `usb/`").
  std::vector<std::string> scopes = {scope};
  for (std::string name : names) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // A folder joins the scopes only when the name is a folder path from the root; 'sub/' in
    // lib/README.md does not add lib/sub.
    if (name.find('/') != std::string::npos && tree.IsFolder(name)) scopes.push_back(name);
  }
  for (const std::string& name : names) {
    // Build outputs a document points at are not in the repository.
    if (name.rfind("build/", 0) == 0) continue;
    const bool found = std::any_of(scopes.begin(), scopes.end(),
                                   [&](const std::string& folder) { return tree.Resolves(name, folder); });
    if (!found) faults.push_back(document + ": `" + name + "` is no file or folder");
  }
  return faults;
}

// Reads the index, then the slots, checks each index entry against them in index order, and
// finally reports the virtuals declared without a body that the index omits, in name order as the
// set holds them.
std::vector<std::string> CheckVirtualIndex(const SourceTree& tree, const std::string& header,
                                           const std::string& className) {
  std::vector<std::string> faults;
  const std::vector<std::string> lines = Lines(tree.Read(header));
  const std::string folder = FolderOf(header);

  // The index: "//   File.cpp: A, B," with "//     C, D" continuing it.
  std::vector<std::pair<std::string, std::string>> index;  // file, name
  bool inIndex = false;
  std::string file;
  for (const std::string& line : lines) {
    // The index begins after the marker line; lines not starting '//   ' are skipped until the
    // first entry, and after it the first such line ends the index.
    if (line.find("Where the virtual operations are defined") != std::string::npos) {
      inIndex = true;
      continue;
    }
    if (!inIndex) continue;
    if (line.rfind("//   ", 0) != 0) {
      if (!index.empty()) break;
      continue;
    }
    std::string names = line.substr(5);
    // A continuation line has a fourth space after '//', so it keeps the file of the line before;
    // otherwise the text before ':' names a new file.
    if (names[0] != ' ') {
      const size_t colon = names.find(':');
      file = names.substr(0, colon);
      names = colon == std::string::npos ? std::string() : names.substr(colon + 1);
    }
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      if (!name.empty()) index.emplace_back(file, name);
    }
  }
  // Without an index nothing else can be checked, so this is the only fault.
  if (index.empty()) return {header + ": no index of where the virtual operations are defined"};

  // The virtual operations in slot order, and which of them are declared without a body.
  std::vector<std::string> slots;
  std::set<std::string> outOfLine;
  bool inSlots = false;
  std::string declaration;
  long bodyDepth = 0;  // inside an inline body that spans lines
  for (const std::string& line : lines) {
    if (line.find("---- the virtual operations, in slot order ----") != std::string::npos) {
      inSlots = true;
      continue;
    }
    if (!inSlots) continue;
    // The next '// ----' line ends the slot list.
    if (line.find("// ----") != std::string::npos) break;
    // Lines inside an inline body begun on an earlier line only move the brace count.
    if (bodyDepth > 0) {
      bodyDepth += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
      continue;
    }
    const size_t code = line.find_first_not_of(' ');
    if (code == std::string::npos || line.compare(code, 2, "//") == 0) continue;
    // Lines are joined until the declaration holds both '(' and a ';' or '{', so a parameter list
    // over several lines forms one declaration.
    declaration += line;
    const size_t end = declaration.find_first_of(";{");
    const size_t open = declaration.find('(');
    if (end == std::string::npos || open == std::string::npos) continue;
    size_t start = open;
    while (start > 0 && IsIdentifierChar(declaration[start - 1])) --start;
    const std::string name = declaration.substr(start, open - start);
    slots.push_back(name);
    // ';' means declared here without a body, so its definition must be listed; '{' opens an
    // inline body whose unclosed braces carry over, as 'virtual int Inline() {' leaves 1 until the
    // '}' two lines on.
    if (declaration[end] == ';') {
      outOfLine.insert(name);
    } else {
      bodyDepth = std::count(declaration.begin(), declaration.end(), '{') -
                  std::count(declaration.begin(), declaration.end(), '}');
    }
    declaration.clear();
  }

  std::map<std::string, size_t> lastSlot;  // per file
  std::set<std::string> listed;
  for (const auto& [where, name] : index) {
    listed.insert(name);
    const auto slot = std::find(slots.begin(), slots.end(), name);
    if (slot == slots.end()) {
      faults.push_back(header + ": the index lists " + name + ", which is no virtual operation there");
      continue;
    }
    const size_t position = static_cast<size_t>(slot - slots.begin());
    // Within one file's entries the slots must not go back: Base.cpp listing Draw (slot 2) then
    // Close (slot 0) faults on Close.
    if (lastSlot.count(where) && lastSlot[where] > position) {
      faults.push_back(header + ": " + name + " is out of slot order in " + where + "'s entry");
    }
    lastSlot[where] = position;
    // Index files are taken from the header's own folder.
    const std::string path = Join(folder, where);
    if (!tree.IsFile(path) || !DefinesFunction(tree.Read(path), className + "::" + name)) {
      faults.push_back(header + ": the index puts " + name + " in " + where + ", which does not define it");
    }
  }
  // Inline virtuals need no entry; only bodiless ones must be listed.
  for (const std::string& name : outOfLine) {
    if (!listed.count(name)) faults.push_back(header + ": " + name + " has no body there and is not in the index");
  }
  return faults;
}

}  // namespace structure
