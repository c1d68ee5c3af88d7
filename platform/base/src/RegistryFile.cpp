/*
 * Manages two files in one folder: registry.txt with the store's text and registry.lock, which
 * carries the flock and an 8-byte generation counter at offset 0. Lock opens the lock file lazily,
 * creating the folder first, and Generation and Write read and write that descriptor, so they need
 * a successful Lock first. Write puts the new text in a per-process temporary file, raises the
 * generation, then renames the temporary file over registry.txt.
 */
#include "RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sim {

RegistryFile::RegistryFile(std::string folder) : folder_(std::move(folder)) {}

RegistryFile::~RegistryFile() {
  // Closing the descriptor also releases any flock still held on it.
  if (lockFd_ >= 0) close(lockFd_);
}

bool RegistryFile::Lock(bool exclusive) {
  if (lockFd_ < 0) {
    std::error_code error;
    // A failure here is ignored; the open below then fails and reports it.
    std::filesystem::create_directories(folder_, error);
    lockFd_ = open((folder_ + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) return false;
  }
  // A signal interrupting the wait is retried; any other error gives up.
  while (flock(lockFd_, exclusive ? LOCK_EX : LOCK_SH) != 0)
    if (errno != EINTR) return false;
  return true;
}

void RegistryFile::Unlock() { flock(lockFd_, LOCK_UN); }

uint64_t RegistryFile::Generation() {
  uint64_t generation = 0;
  // A freshly created, empty lock file gives a short read and so generation 0.
  if (pread(lockFd_, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation)) return 0;
  return generation;
}

RegistryFile::ReadResult RegistryFile::Read(std::string& text) {
  int fd = open((folder_ + "/registry.txt").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  text.clear();
  char chunk[16384];
  ssize_t got;
  // The loop ends with got == 0 only at end of file; a non-EINTR error breaks out with got < 0.
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return got == 0 ? ReadResult::Ok : ReadResult::Failed;
}

uint64_t RegistryFile::Write(const std::string& text) {
  // The process id in the name keeps temporary files of concurrent processes apart.
  std::string temporary = folder_ + "/registry.txt." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // Checking after flush catches write errors; the enclosing scope closes the stream before the
    // rename.
    if (!out) {
      std::remove(temporary.c_str());
      return 0;
    }
  }
  // The generation rises before the new text appears: a writer that dies in between leaves readers
  // reloading the old text, which is still the truth.
  uint64_t generation = Generation() + 1;
  // rename replaces registry.txt in one step, so readers see the old or new file whole.
  if (pwrite(lockFd_, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation) ||
      std::rename(temporary.c_str(), (folder_ + "/registry.txt").c_str()) != 0) {
    std::remove(temporary.c_str());
    return 0;
  }
  return generation;
}

}  // namespace sim
