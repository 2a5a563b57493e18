/*
 * Forks a child that runs sndpilot_run against a peer fed from anonymous shared memory. The parent
 * puts the replies there before the fork; the child's port accesses consume them and append to the
 * trace. Output comes back through a pipe, which the parent drains to its end before it waits for
 * the child and copies the trace out.
 */
#include "tests/sndpilot/sndpilot_runner.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/dos/dos_ports.h"
#include "sndpilot/commands.h"

namespace {

// Lives in memory shared with the child, so that the exchange survives the child's exit.
struct shared_script {
  // Fixed arrays, because memory a container allocated in the child would be invisible to the
  // parent.
  uint8_t replies[4096];
  size_t reply_count;
  size_t next_reply;
  char trace[65536];
  // The trace's end is known only from this count, not from a terminator.
  size_t trace_length;
};

class scripted_peer : public zv_dos::port_peer {
public:
  explicit scripted_peer(shared_script *script) : script_(script) {}

  uint8_t read_port(uint16_t port) override {
    // Reads of any port take from the same reply list.
    uint8_t value = script_->next_reply < script_->reply_count ? script_->replies[script_->next_reply++] : 0xFF;
    note(port, "<", value);
    return value;
  }
  void write_port(uint16_t port, uint8_t value) override { note(port, "", value); }

private:
  // A read of 0A on port 0x333 becomes "<0A"; a write of 01 to port 0x388 becomes "@388:01".
  void note(uint16_t port, const char *direction, uint8_t value) {
    char text[32];
    int n = port == 0x333 ? std::snprintf(text, sizeof text, "%s%02X", direction, value)
                          : std::snprintf(text, sizeof text, "@%x:%s%02X", port, direction, value);
    size_t needed = static_cast<size_t>(n) + 1;  // with the separating blank
    // A full buffer drops the whole entry, so the trace never ends in half a byte.
    if (script_->trace_length + needed >= sizeof script_->trace) return;
    char *at = script_->trace + script_->trace_length;
    if (script_->trace_length) *at++ = ' ', ++script_->trace_length;
    std::memcpy(at, text, n);
    script_->trace_length += n;
  }

  shared_script *script_;
};

[[noreturn]] void run_child(const sndpilot_run_options &options, shared_script *script, int out_fd,
                            std::FILE *input) {
  dup2(out_fd, STDOUT_FILENO);
  dup2(fileno(input), STDIN_FILENO);
  // Shows up in the parent as exit code 99.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(99);
  static scripted_peer peer(script);
  zv_dos::set_port_peer(&peer);
  std::vector<char *> argv;
  std::string program = "sndpilot";
  argv.push_back(program.data());
  // Copied because argv needs writable strings and the options are const.
  std::vector<std::string> args = options.args;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // exit() flushes stdout, which is buffered when it leads to a pipe. The count leaves out the
  // closing null pointer.
  std::exit(sndpilot_run(static_cast<int>(argv.size() - 1), argv.data()));
}

}  // namespace

const std::string presence_check_trace = "01 01 01 01 01 01 01 01 01 0A <FE <55";

std::vector<uint8_t> card_replies(std::vector<uint8_t> after_check) {
  after_check.insert(after_check.begin(), {0xFE, 0x55});
  return after_check;
}

sndpilot_result run_sndpilot(const sndpilot_run_options &options) {
  void *memory = mmap(nullptr, sizeof(shared_script), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
  auto *script = new (memory) shared_script{};
  if (options.replies.size() > sizeof script->replies) throw std::runtime_error("too many replies");
  for (uint8_t r : options.replies) script->replies[script->reply_count++] = r;

  std::FILE *input = std::tmpfile();
  std::fwrite(options.stdin_text.data(), 1, options.stdin_text.size(), input);
  std::fflush(input);
  // The child shares this file's offset, so the text must be flushed and the offset back at 0
  // before the fork.
  std::rewind(input);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered here would be duplicated by the fork and land in the child's captured
  // output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    run_child(options, script, pipe_fds[1], input);
  }
  // While the parent holds a write end, the read loop would never see the end of the pipe.
  close(pipe_fds[1]);
  sndpilot_result result{};
  char buffer[4096];
  // Reading comes before waitpid, since a child that fills the pipe would block and never exit.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.trace.assign(script->trace, script->trace_length);
  std::fclose(input);
  munmap(memory, sizeof(shared_script));
  return result;
}
