/*
 * Runs the assembler on files held in memory, or commands through /bin/sh, and gathers what they
 * leave so that tests can compare it. In memory, assemble_source stores one source and assemble_in
 * runs it and copies status, diagnostic, console text and outputs into a Result. On disk, files_of
 * collects the outputs of one base name, and of_one_run checks such a set against the sets of
 * known runs.
 */
#include "support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vornu::test {

Result assemble_in(MemoryFiles& fs, const std::string& base, bool line_at_once) {
  Assembler a(fs);
  a.reader.set_line_at_once(line_at_once);
  a.source.base_name = base;
  Result r;
  r.status = finish_run(a, &r.diag);
  r.line = a.reader.line_number();
  r.console = a.reports.console.text();
  // A missing output leaves its string empty and its flag false, which tells it from an output
  // that exists but is empty.
  auto take = [&](const char* ext, std::string& out, bool& has) {
    auto it = fs.files.find(with_ext(base, ext));
    has = it != fs.files.end();
    if (has) out = it->second;
  };
  take("lst", r.listing, r.has_listing);
  take("com", r.image, r.has_image);
  take("hex", r.hex, r.has_hex);
  return r;
}

Result assemble_source(const std::string& source) {
  MemoryFiles fs;
  fs.files["test.mac"] = source;
  return assemble_in(fs, "test");
}

std::vector<uint8_t> bytes(const std::string& image) { return std::vector<uint8_t>(image.begin(), image.end()); }

std::vector<uint16_t> words(const std::string& image) {
  std::vector<uint16_t> w;
  // Stops before an odd last byte, which is dropped. The bytes 21 0C give 0x0C21; the casts to
  // uint8_t keep a byte of 0x80 or more from being sign-extended into the other half.
  for (size_t i = 0; i + 1 < image.size(); i += 2)
    w.push_back(static_cast<uint16_t>(static_cast<uint8_t>(image[i]) | static_cast<uint8_t>(image[i + 1]) << 8));
  return w;
}

std::string diagnostic_line(int site, int msg, int line) {
  return std::to_string(site) + " : " + message_text(msg) + " in Zeile " + std::to_string(line);
}

Shell shell(const std::string& command) {
  Shell s;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.out.append(buf, n);
  int rc = pclose(p);
  s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return s;
}

Shell shell_merged(const std::string& command) { return shell(command + " 2>&1"); }

Measured measure(const std::string& command) {
  Measured m;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 returns the usage of this one child and the descendants it waited for; if fork or wait
  // fails, the status stays -1.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.peak_kib = usage.ru_maxrss;
  return m;
}

bool have_tool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_file(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

OutputFiles output_files(const std::string& base) {
  OutputFiles f;
  f.lst = read_file(base + ".lst", &f.has_lst);
  f.com = read_file(base + ".com", &f.has_com);
  f.hex = read_file(base + ".hex", &f.has_hex);
  f.eep = read_file(base + ".eep", &f.has_eep);
  return f;
}

Files files_of(const std::string& base) {
  Files f;
  for (const char* ext : kOutputExtensions) {
    const std::string path = base + ext;
    // symlink_status does not follow links, so a symbolic link at an output name is left out.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) f[ext] = read_file(path);
  }
  return f;
}

bool of_one_run(const Files& now, const std::vector<Files>& sets) {
  for (const auto& [ext, bytes] : now) {
    bool found = false;
    for (const Files& s : sets) found = found || (s.count(ext) && s.at(ext) == bytes);
    if (!found) return false;
  }
  // With no derived file the listing and image may come from different sets; once a .hex is there,
  // the loop below needs a single set that matches every file.
  if (!now.count(".hex") && !now.count(".elf") && !now.count(".d") && !now.count(".eep")) return true;
  for (const Files& s : sets) {
    bool all = now.count(".lst") && now.count(".com");
    for (const auto& [ext, bytes] : now) all = all && s.count(ext) && s.at(ext) == bytes;
    if (all) return true;
  }
  return false;
}

std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> t;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".tmp") t.push_back(e.path().filename().string());
  return t;
}

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X in the buffer itself; on failure path_ stays empty, and the
  // destructor then removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace vornu::test
