// vornu --disassemble FILE: a flash image read back as a program of the
// language, on standard output or, with -o, into a file put in place whole.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "disasm/disassembly.h"
#include "driver/driver.h"

namespace vornu {

namespace {

struct Extension {
  const char* text;
  FlashFormat format;
};
constexpr Extension kExtensions[] = {
    {".hex", FlashFormat::IntelHex},
    {".elf", FlashFormat::Elf     },
    {".com", FlashFormat::Raw     },
};

// The file to read and its format: the one named, by its extension, or the
// first of NAME.hex, NAME.elf and NAME.com that there is.
bool find_input(FileSystem& fs, const std::string& name, std::string* path, FlashFormat* format) {
  for (const Extension& e : kExtensions)
    if (ends_with_any_case(name, e.text)) {
      *path = name;
      *format = e.format;
      return true;
    }
  for (const Extension& e : kExtensions)
    if (fs.exists(name + e.text)) {
      *path = name + e.text;
      *format = e.format;
      return true;
    }
  return false;
}

int failed(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// The text, written as it is made, into a temporary file beside `output`,
// put in place when whole; a device or a FIFO there takes the whole text at
// the end, gathered in memory until then.
int write_output(FileSystem& fs, const std::string& output, const std::function<void(const TextSink&)>& text) {
  const FileSystem::Kind kind = fs.kind_of(output);
  if (!replaced_by_rename(kind) && !written_through(kind))
    return failed("vornu: cannot create '" + output + "': " + in_the_way(kind) + " is in the way");
  fs.remove_stale_temporaries(output);
  OutFile file;
  std::string temporary, whole;
  errno = 0;
  if (written_through(kind)) {
    file.open_memory(&whole);
  } else if (!fs.create_temporary(output, file, temporary)) {
    const int e = errno;
    return failed("vornu: cannot create '" + output + "'" + (e ? std::string(": ") + std::strerror(e) : ""));
  }
  Diagnostic failure = diagnostic_of(Site::ListingNotWritten);
  failure.detail = "cannot write '" + output + "'";
  file.on_failure(failure);
  try {
    text([&file](const char* piece, size_t n) { file.write(piece, n); });
    file.finish();
  } catch (const Diagnostic& d) {
    file.abandon();
    fs.remove_temporary(temporary);
    return failed("vornu: " + d.detail);
  } catch (...) {
    // Out of memory: main says so, and the half-written text goes.
    file.abandon();
    fs.remove_temporary(temporary);
    throw;
  }
  if (written_through(kind)) {
    if (!fs.write_through(output, whole))
      return failed("vornu: cannot write '" + output + "': " + std::strerror(errno));
    return 0;
  }
  const Placing placing = put_in_place(fs, {{temporary, output}}, 1);
  if (placing.failed >= 0)
    return failed("vornu: cannot put '" + output + "' in place" +
                  (placing.error ? std::string(": ") + std::strerror(placing.error) : ""));
  return 0;
}

// The text on standard output, as it is made.
int write_standard_output(const std::function<void(const TextSink&)>& text) {
  bool written = true;
  text([&written](const char* piece, size_t n) { written = written && std::fwrite(piece, 1, n, stdout) == n; });
  if (!written || std::fflush(stdout) != 0)
    return failed(std::string("vornu: cannot write the standard output: ") + std::strerror(errno));
  return 0;
}

}  // namespace

bool ends_with_any_case(const std::string& s, const char* ext) {
  const size_t n = std::strlen(ext);
  if (s.size() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != ext[i]) return false;
  return true;
}

// The names of the device's definition file, where there is one: its
// registers for the operands, its vectors, and the names a label must not
// take. None where the installation has no such file.
DeviceNames device_names(FileSystem& fs, const DisassemblyOptions& options) {
  if (!options.device || options.include_dir.empty()) return {};
  std::string file = std::string(options.device->name) + ".inc";
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  InFile in;
  if (fs.read_source(options.include_dir + "/" + file, in) != ReadResult::read) return {};
  return read_device_names(file, std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
}

int disassemble_file(FileSystem& fs, const std::string& input, const std::string& output,
                     const DisassemblyOptions& options) {
  const Device* device = options.device;
  std::string path;
  FlashFormat format;
  if (!find_input(fs, input, &path, &format))
    return failed("vornu: no " + input + ".hex, " + input + ".elf or " + input + ".com to disassemble");
  InFile file;
  const ReadResult r = fs.read_source(path, file);
  // The input is not written over, by its name or by another of its names.
  FileIdentity read, now;
  if (r == ReadResult::read && !output.empty() &&
      ((file.identity(&read) && fs.names(output, read)) || (fs.identify(path, &now) && fs.names(output, now))))
    return failed("vornu: cannot create '" + output + "': it is the input of this run");
  if (r == ReadResult::too_large) return failed("vornu: '" + path + "' is larger than 64 MiB");
  if (r != ReadResult::read) {
    const std::string reason = file.last_error() ? std::string(": ") + std::strerror(file.last_error()) : "";
    return failed("vornu: cannot read '" + path + "'" + reason);
  }
  Flash flash;
  FlashError error;
  if (!read_flash(format, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), &flash, &error,
                  options.overlap))
    return failed(path + (error.line ? ":" + std::to_string(error.line) : "") + ": error: " + error.cause);
  for (const FlashWarning& w : flash.warnings)
    std::fprintf(stderr, "%s%s: warning: %s\n", path.c_str(), w.line ? (":" + std::to_string(w.line)).c_str() : "",
                 w.text.c_str());
  file.close();
  // A program past the flash would not assemble for the device.
  if (device && device->flash_bytes && flash.bytes.size() > device->flash_bytes)
    return failed("vornu: " + path + ": the image of " + std::to_string(flash.bytes.size()) +
                  " bytes is larger than the " + std::to_string(device->flash_bytes) + "-byte flash of the " +
                  device_text(*device));
  const DeviceNames names = device_names(fs, options);
  const auto text = [&](const TextSink& sink) { disassemble(flash, device, path, sink, kMaxLabels, &names); };
  return output.empty() ? write_standard_output(text) : write_output(fs, output, text);
}

}  // namespace vornu
