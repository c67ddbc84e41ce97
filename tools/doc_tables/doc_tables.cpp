// pemarch-doc-tables: the documentation's tables from the program's own.
//
//   pemarch-doc-tables --update SOURCE_DIR   writes them into the files
//   pemarch-doc-tables --check SOURCE_DIR    exit status 1 and the stale files
//
// Each table stands in its file between two marker lines, which name it:
//   Markdown  <!-- generated: NAME -->  ...  <!-- end: NAME -->
//   roff      .\" generated: NAME       ...  .\" end: NAME
// The messages come from src/io/messages.cpp, the exit statuses and the
// environment variables from src/cli/usage.cpp (which --help prints), so
// that --help, the man page, the README and docs/ say the same.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "io/messages.h"

namespace {

using namespace pemarch;

// ---- the text of a message as the documentation shows it ----

// The pattern with its places named: a number as N, a text as "...", a new
// console record as " / ".
std::string shown_pattern(const MessageEntry& entry) {
  std::string out;
  std::string_view p = entry.pattern;
  std::string record;
  auto end_record = [&]() {
    const std::size_t first = record.find_first_not_of(' ');
    const std::size_t last = record.find_last_not_of(' ');
    if (first != std::string::npos) {
      if (!out.empty()) out += " / ";
      out += record.substr(first, last - first + 1);
    }
    record.clear();
  };
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k] == '\n') {
      end_record();
      continue;
    }
    if (p[k] == '{' && k + 2 < p.size() && p[k + 2] == '}') {
      const char place = p[k + 1];
      if (place == 's') {
        record += "...";
      } else {
        // A number item of the record stands apart from the text before it.
        const bool item = place == 'i' || place == 'r';
        record += item && !record.empty() && record.back() != ' ' ? " N" : "N";
      }
      k += 2;
      continue;
    }
    record += p[k];
  }
  end_record();
  if (entry.use == MessageUse::both) out = "Warning: " + out;
  return out;
}

std::string run_status(const MessageEntry& entry) {
  switch (entry.kind) {
    case MessageKind::refusal:
      return std::to_string(exit_status_of(entry));
    case MessageKind::warning:
      return "0 (4 with --strict)";
    case MessageKind::note:
      return "0";
  }
  return "0";
}

std::string check_status(const MessageEntry& entry) {
  return entry.kind == MessageKind::refusal ? "3" : "1";
}

// ---- Markdown ----

std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string markdown_rows(std::span<const ReferenceRow> rows, const char* what) {
  std::string out = "| " + std::string(what) + " | meaning |\n|---|---|\n";
  for (const ReferenceRow& row : rows)
    out += "| `" + std::string(row.what) + "` | " + cell(row.meaning) + " |\n";
  return out;
}

std::string markdown_run_messages() {
  std::string out = "| id | kind | console text | when | exit status |\n|---|---|---|---|---|\n";
  for (const MessageEntry& e : message_table()) {
    if (e.use == MessageUse::check) continue;
    out += "| `" + std::string(e.name) + "` | " + std::string(kind_name(e.kind)) + " | " +
           cell(shown_pattern(e)) + " | " + cell(e.when) + " | " + run_status(e) + " |\n";
  }
  return out;
}

std::string markdown_check_findings() {
  std::string out = "| id | kind | finding | when | --check exit status |\n|---|---|---|---|---|\n";
  for (const MessageEntry& e : message_table()) {
    if (e.use == MessageUse::run) continue;
    std::string text =
        (e.kind == MessageKind::refusal ? "error: " : "warning: ") + std::string(e.pattern);
    MessageEntry shown = e;
    shown.use = MessageUse::check;
    shown.pattern = text;
    out += "| `" + std::string(e.name) + "` | " + std::string(kind_name(e.kind)) + " | " +
           cell(shown_pattern(shown)) + " | " + cell(e.when) + " | " + check_status(e) + " |\n";
  }
  return out;
}

// ---- roff ----

std::string roff_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line may not begin with a period or an apostrophe.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string roff_rows(std::span<const ReferenceRow> rows) {
  std::string out;
  for (const ReferenceRow& row : rows)
    out += ".TP\n.B " + roff_text(row.what) + "\n" + roff_text(row.meaning) + "\n";
  return out;
}

std::string roff_diagnostics() {
  std::string out;
  for (const MessageEntry& e : message_table()) {
    if (e.use == MessageUse::check) continue;
    out += ".TP\n.B " + roff_text(e.name) + "\n" + roff_text(shown_pattern(e)) + "\n.br\n" +
           roff_text(std::string(kind_name(e.kind)) + ", exit status " + run_status(e) + ": " +
                     std::string(e.when)) +
           "\n";
  }
  return out;
}

// ---- the files and their tables ----

struct Table {
  const char* name;
  std::function<std::string()> text;
};

const std::vector<Table> markdown_tables = {
    {"exit statuses", [] { return markdown_rows(exit_statuses(), "status"); }},
    {"environment variables", [] { return markdown_rows(environment_variables(), "variable"); }},
    {"run messages", markdown_run_messages},
    {"check findings", markdown_check_findings},
};
const std::vector<Table> roff_tables = {
    {"exit statuses", [] { return roff_rows(exit_statuses()); }},
    {"environment variables", [] { return roff_rows(environment_variables()); }},
    {"diagnostics", roff_diagnostics},
};

struct DocFile {
  const char* path;
  bool roff;
  std::vector<const char*> required;  // tables the file must hold
};

const std::vector<DocFile> files = {
    {"README.md", false, {"exit statuses"}},
    {"docs/outputs.md", false, {"environment variables"}},
    {"docs/messages.md",
     false,
     {"run messages", "check findings", "exit statuses", "environment variables"}},
    {"docs/robustness.md", false, {"exit statuses", "run messages"}},
    // Its environment and exit tables come from --help at build time
    // (cmake/man_page.cmake); the messages from here.
    {"docs/pemarch.1.in", true, {"diagnostics"}},
};

std::string read(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file with every table it holds written anew; `missing` gets the
// required tables it lacks.
std::string regenerate(const DocFile& file, const std::string& text,
                       std::vector<std::string>& missing) {
  std::string out = text;
  const std::vector<Table>& tables = file.roff ? roff_tables : markdown_tables;
  for (const Table& table : tables) {
    const std::string name = table.name;
    const std::string open =
        file.roff ? ".\\\" generated: " + name + "\n" : "<!-- generated: " + name + " -->\n";
    const std::string close =
        file.roff ? ".\\\" end: " + name + "\n" : "<!-- end: " + name + " -->\n";
    const std::size_t begin = out.find(open);
    const std::size_t end = begin == std::string::npos ? begin : out.find(close, begin);
    if (begin == std::string::npos || end == std::string::npos) {
      for (const char* required : file.required)
        if (name == required) missing.push_back(name);
      continue;
    }
    out.replace(begin + open.size(), end - begin - open.size(), table.text());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "--update" && mode != "--check") {
    std::fprintf(stderr, "usage: pemarch-doc-tables --update|--check SOURCE_DIR\n");
    return 2;
  }
  const std::string root = argv[2];
  int status = 0;
  for (const DocFile& file : files) {
    const std::string path = root + "/" + file.path;
    bool ok = false;
    const std::string text = read(path, ok);
    if (!ok) {
      std::fprintf(stderr, "pemarch-doc-tables: %s: cannot read\n", path.c_str());
      status = 1;
      continue;
    }
    std::vector<std::string> missing;
    const std::string made = regenerate(file, text, missing);
    for (const std::string& name : missing) {
      std::fprintf(stderr,
                   "pemarch-doc-tables: %s: no table \"%s\" (its marker lines are missing)\n",
                   file.path, name.c_str());
      status = 1;
    }
    if (made == text) continue;
    if (mode == "--check") {
      std::fprintf(stderr,
                   "pemarch-doc-tables: %s: its tables are not those of the program "
                   "(pemarch-doc-tables --update %s)\n",
                   file.path, root.c_str());
      status = 1;
    } else {
      std::ofstream(path, std::ios::binary) << made;
      std::printf("updated %s\n", file.path);
    }
  }
  return status;
}
