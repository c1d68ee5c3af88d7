/*
 * Starts the registry peer program with posix_spawn, with its standard output redirected into a
 * pipe, and collects that output and its exit status. The constructor builds the child's
 * environment from this process's own, with the Environment overrides applied. Wait drains the
 * pipe to end-of-file and then reaps the child. The destructor calls Wait, and Run pairs both
 * steps for a one-shot peer.
 */
#include "PeerProcess.h"

#include <gtest/gtest.h>
#include <sim/MachineRoot.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace simtest {

PeerProcess::PeerProcess(const std::vector<std::string>& args, Environment environment) {
  // Unless the caller chose otherwise, the child uses this process's machine root, so both work on
  // the same store.
  if (environment.count(sim::kRootVariable) == 0) environment[sim::kRootVariable] = sim::MachineRoot();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited variables named in the overrides are dropped here, so a nullopt override removes
    // the variable outright.
    if (environment.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : environment)
    if (value) env.push_back(name + "=" + *value);

  std::vector<std::string> argv{REGISTRY_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);

  int fds[2];
  // If the pipe or the spawn fails, pid_ stays -1 and Wait returns -1.
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that the read loop in Wait reaches end-of-file once the
  // child exits.
  close(fds[1]);
  pipe_ = fds[0];
}

PeerProcess::~PeerProcess() { Wait(); }

int PeerProcess::Wait() {
  if (pipe_ >= 0) {
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipe_, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) output_.append(chunk, static_cast<size_t>(got));
    close(pipe_);
    pipe_ = -1;
  }
  if (pid_ < 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PeerProcess::Run(const std::vector<std::string>& args, Environment environment) {
  PeerProcess peer(args, std::move(environment));
  int code = peer.Wait();
  EXPECT_EQ(code, 0) << "peer " << (args.empty() ? "" : args[0]) << " printed: " << peer.Output();
  return peer.Output();
}

}  // namespace simtest
