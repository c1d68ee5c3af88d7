// The registry's files under the machine root, shared by every process of the machine: "registry.txt"
// holds the store's text and "registry.lock" is both the lock all processes take around each call and the
// store's generation number, raised by every write, so a process notices another's change by one read.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class RegistryFile {
 public:
  enum class ReadResult { Ok, Missing, Failed };

  explicit RegistryFile(std::string folder);
  ~RegistryFile();
  RegistryFile(const RegistryFile&) = delete;
  RegistryFile& operator=(const RegistryFile&) = delete;

  // Blocks until this process holds the machine-wide lock; false when the lock file cannot be made.
  bool Lock(bool exclusive);
  void Unlock();

  // The rest run under the lock. 0 for a store never written.
  uint64_t Generation();
  ReadResult Read(std::string& text);
  // Replaces the text as one step (a reader sees the old or the new text, never a mix) and raises the
  // generation; returns the new generation, or 0 on failure.
  uint64_t Write(const std::string& text);

 private:
  std::string folder_;
  int lockFd_ = -1;
};

}  // namespace sim
