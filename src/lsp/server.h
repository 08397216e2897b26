// vornu --lsp: a language server over standard input and output (JSON-RPC
// with Content-Length headers): errors as the user types, definitions and
// references, hovers with an instruction's words and cycles, completion,
// the outline and renames.
#pragma once

#include <string>

namespace vornu::lsp {

struct ServerSettings {
  std::string installed_include_dir;  // share/vornu/include of the installation
  std::string version;
};

// Serves one client on the two file descriptors until it says `exit` or
// the input ends; gives the exit status (0 after shutdown and exit).
int serve(int in_fd, int out_fd, const ServerSettings& settings);

}  // namespace vornu::lsp
