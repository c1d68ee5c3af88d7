// Runs the registry peer program (a second process of the simulated machine) and collects its output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

class PeerProcess {
 public:
  // Environment changes for the child: a value sets the variable, nullopt removes it. By default the
  // child shares this process's machine root (SIM_ROOT set to it).
  using Environment = std::map<std::string, std::optional<std::string>>;

  PeerProcess(const std::vector<std::string>& args, Environment environment);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Waits for the child; its exit code (-1 when it did not exit normally) and what it printed.
  int Wait();
  const std::string& Output() const { return output_; }

  // Runs one peer to its end and returns its output, failing the test when it did not exit with 0.
  static std::string Run(const std::vector<std::string>& args, Environment environment = {});

 private:
  int pid_ = -1;
  int pipe_ = -1;
  std::string output_;
};

}  // namespace simtest
