#include "driver/memory_run.h"

#include "driver/driver.h"

namespace vornu {

MemoryAssembly assemble_in_memory(FileSystem& files, const std::string& source_name, RunOptions options) {
  Assembler a(files);
  options.dialogue = false;
  options.check = true;  // no file: the image is kept in memory instead
  options.elf = false;
  options.dependencies = false;
  a.options = std::move(options);
  a.symbols.set_limits(kCommandLineSymbolLimits);
  a.source.path = source_name;
  const size_t dot = source_name.rfind('.');
  a.source.base_name = dot == std::string::npos ? source_name : source_name.substr(0, dot);
  a.reports.keep(true);
  MemoryAssembly out;
  std::string image;
  a.outputs.image.copy_into(&image);
  out.status = finish_run(a);
  out.reports = a.reports.kept();
  if (out.status == 0) out.image = std::move(image);
  const SymbolTable& t = a.symbols;
  for (int i = 2; i <= t.last(); ++i) {
    if (t.kind(i) == SymbolKind::Separator || !t.known(i)) continue;
    const IncludeFiles::File* file = a.includes.numbered(t.defined_in(i));
    Place place{file ? file->name : a.source.path, t.defined_at(i), t.defined_at_column(i)};
    out.symbols.push_back({t.name(i), t.value(i), t.kind(i), std::move(place)});
  }
  return out;
}

MemoryAssembly assemble_in_memory(const std::string& source, const std::map<std::string, std::string>& included,
                                  const RunOptions& options) {
  MemoryFiles files;
  files.files = included;
  files.files["memory.mac"] = source;
  return assemble_in_memory(files, "memory.mac", options);
}

}  // namespace vornu
