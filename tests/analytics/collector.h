/*
 * Forks python3 on collector.py and talks to it over two pipes, one line per command. The
 * constructor waits for the line that names the port, which url() then hands to the code under
 * test. mode(), waitReports(), waitAttempts() and state() each send a command and read one line
 * back, so every reply must be consumed before the next command. Bytes read past a line stay in
 * buffer_ for the next read.
 */
#pragma once
// The local collector (collector.py) as a child process: a real HTTP server
// on 127.0.0.1 that stores the reports it takes and can be told to fail.
// Every read from it is bounded: a collector that stops answering fails the
// test instead of hanging it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

namespace gbtest {

class Collector {
 public:
  Collector() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string script = std::string(GB_TESTS_DIR) + "/analytics/collector.py";
      // execlp returns only on failure; _exit then ends the child before it can go on running the
      // parent's tests.
      execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // With the parent's copy of the write end closed, a dead child shows up as end of file in
    // readLine.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    std::string first = readLine(10000);
    if (first.rfind("port ", 0) != 0) {
      ADD_FAILURE() << "the collector did not start: '" << first << "'";
      return;
    }
    port_ = std::stoi(first.substr(5));
  }
  ~Collector() {
    if (pid_ <= 0) return;
    send("quit");
    close(toChild_);
    close(fromChild_);
    // SIGKILL keeps waitpid from blocking on a child that ignores "quit"; waitpid reaps it.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/collect"; }
  void mode(const std::string& m) { EXPECT_EQ(ask("mode " + m, 10000), "ok") << m; }
  // The state once `n` reports are held, or after `seconds`.
  nlohmann::json waitReports(int n, double seconds = 10) {
    // Waiting 10 s allows 15000 ms for the reply, so the collector's own limit runs out first.
    return json(
        ask("wait " + std::to_string(n) + " " + std::to_string(seconds), seconds * 1000 + 5000));
  }
  nlohmann::json waitAttempts(int n, double seconds = 10) {
    return json(ask("attempts " + std::to_string(n) + " " + std::to_string(seconds),
                    seconds * 1000 + 5000));
  }
  nlohmann::json state() { return json(ask("dump", 5000)); }

 private:
  static nlohmann::json json(const std::string& line) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) ADD_FAILURE() << "the collector said '" << line << "'";
    return j;
  }
  void send(const std::string& line) {
    std::string l = line + "\n";
    if (write(toChild_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
      ADD_FAILURE() << "cannot talk to the collector";
  }
  std::string ask(const std::string& line, double timeoutMs) {
    send(line);
    return readLine(static_cast<int>(timeoutMs));
  }
  std::string readLine(int timeoutMs) {
    std::string line;
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{fromChild_, POLLIN, 0};
      // Timeout, poll error and end of file all come back as an empty line, which json() reports
      // as a failure.
      if (poll(&p, 1, timeoutMs) <= 0) return "";
      char chunk[65536];
      ssize_t n = read(fromChild_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int port_ = 0;
  std::string buffer_;
};

}  // namespace gbtest
