// The repository as the structure tests read it: every file and folder under a root (.git and the build
// trees at the top left out), with the checks that keep the map, the tours and the layers true. Each check
// returns one line per fault, so a failing test names every drifted entry at once.
//
// Threads: one; the tree is read once at construction.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace structure {

class SourceTree {
 public:
  explicit SourceTree(const std::filesystem::path& root);

  const std::filesystem::path& Root() const { return root_; }
  // Relative paths with '/' separators, sorted.
  const std::set<std::string>& Files() const { return files_; }
  bool IsFile(const std::string& relative) const { return files_.count(relative) != 0; }
  bool IsFolder(const std::string& relative) const { return folders_.count(relative) != 0; }
  std::string Read(const std::string& relative) const;
  // Whether a name a document gives, as it gives it, is a file or folder of the tree: relative to folder,
  // relative to the root, or (with a '/' in it) the end of a path anywhere; a bare file name anywhere
  // below folder.
  bool Resolves(const std::string& name, const std::string& folder) const;

 private:
  std::filesystem::path root_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

// The repository this build was configured from (VL_SOURCE_DIR), read once.
const SourceTree& Repository();
// The faults one to a line, for a failure's message.
std::string Listed(const std::vector<std::string>& faults);

// Whether the source text defines the function (`Class::Method` or a free function): its name at the start
// of a line's code, outside the line's indentation, with a body before the next ';'.
bool DefinesFunction(const std::string& text, const std::string& name);
// Whether the source text defines members of the class (`Class::` at the start of a line's code) or the
// class itself.
bool DefinesClass(const std::string& text, const std::string& name);
// The texts between backquotes on one line, in order.
std::vector<std::string> BacktickSpans(const std::string& line);

// The names a document gives in backquotes as files or folders, with "`Name.h`/`.cpp`" read as both files.
std::vector<std::string> NamedFiles(const std::string& text);
// The names a source text includes, as written between the quotes or angle brackets.
std::vector<std::string> Includes(const std::string& text);

// docs/ARCHITECTURE.md's walks: every `path:Class::Method`, `path:function` and `path:Class` step names an
// existing file that defines it, and every bare `Class::Method` is defined in a file the walks give for
// its class.
std::vector<std::string> CheckWalks(const SourceTree& tree, const std::string& map);
// Every path and file name a document gives in backquotes exists: a bare name below scope (a tour's own
// folder; the root for the map) or below a folder the document names.
std::vector<std::string> CheckNamedFiles(const SourceTree& tree, const std::string& document,
                                         const std::string& scope);
// The index atop a class header ("Where the virtual operations are defined"): each name listed under a
// file is defined there, each file's names follow the slot order, and every virtual the header declares
// without a body is listed.
std::vector<std::string> CheckVirtualIndex(const SourceTree& tree, const std::string& header,
                                           const std::string& className);

}  // namespace structure
