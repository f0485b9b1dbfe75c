#include "clock/xscreensaver_setup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

namespace qm {
namespace {

namespace fs = std::filesystem;

// ~/.xscreensaver, as xscreensaver reads it:
//
//   # comment            lines starting with '#', '!' or ';' (after blanks)
//   timeout: 0:10:00     "key: value", the key in any case
//   programs:        \   a backslash before the newline joins the next line
//     maze --root    \n\ a literal \n ends each entry of the programs list
//   - GL: "Label" cmd \n entry: '-' disabled, "GL:" a visual, a quoted label
//                        (blank: the entry ends where a line has no backslash)
//
// The app-defaults file has the same layout with resource names
// ("*programs:"). When a key is given twice the last one counts.

// One logical line: the bytes it covers and its text with every
// backslash-newline taken out.
struct LogicalLine {
  size_t begin = 0;
  size_t end = 0;  // after its last newline (or at the end of the text)
  std::string joined;
};

std::vector<LogicalLine> LogicalLines(std::string_view text) {
  std::vector<LogicalLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    LogicalLine line;
    line.begin = pos;
    for (;;) {
      const size_t nl = text.find('\n', pos);
      const size_t stop = nl == std::string_view::npos ? text.size() : nl;
      line.joined.append(text.substr(pos, stop - pos));
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
      // xscreensaver joins only when a newline follows the backslash, and
      // never a first line that is a lone backslash.
      const bool continues = nl != std::string_view::npos && line.joined.size() >= 2 && line.joined.back() == '\\';
      if (!continues) break;
      line.joined.pop_back();
    }
    line.end = pos;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The key of a setting line; empty for comments and blank lines.
std::string_view KeyOf(std::string_view joined) {
  const std::string_view t = Trim(joined);
  if (t.empty() || t[0] == '#' || t[0] == '!' || t[0] == ';') return {};
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return {};
  return Trim(t.substr(0, colon));
}

std::string_view ValueOf(std::string_view joined) {
  const size_t colon = joined.find(':');
  return colon == std::string_view::npos ? std::string_view() : joined.substr(colon + 1);
}

// ~/.xscreensaver names it "programs"; app-defaults "*programs",
// "XScreenSaver.programs" or "XScreenSaver*programs".
bool IsProgramsKey(std::string_view key, bool resourceName) {
  if (!resourceName) return EqualNoCase(key, "programs");
  if (key.size() >= 12 && EqualNoCase(key.substr(0, 12), "xscreensaver")) key.remove_prefix(12);
  return key == "*programs" || key == ".programs";
}

// The last logical line that sets the programs list.
std::optional<LogicalLine> FindPrograms(std::string_view text, bool resourceName) {
  std::optional<LogicalLine> found;
  for (LogicalLine& line : LogicalLines(text))
    if (IsProgramsKey(KeyOf(line.joined), resourceName)) found = std::move(line);
  return found;
}

// The list's entries, blank ones left out (xscreensaver numbers only the others).
std::vector<std::string_view> Entries(std::string_view value) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t sep = value.find("\\n", pos);
    if (sep == std::string_view::npos) sep = value.size();
    const std::string_view e = Trim(value.substr(pos, sep - pos));
    if (!e.empty()) out.push_back(e);
    pos = sep + 2;
  }
  return out;
}

// The program an entry runs: after '-', a visual ("GL:") and a "label".
std::string_view ProgramOf(std::string_view entry) {
  std::string_view e = Trim(entry);
  if (!e.empty() && e[0] == '-') e = Trim(e.substr(1));
  size_t word = 0;
  while (word < e.size() && (std::isalnum(static_cast<unsigned char>(e[word])) || e[word] == '-' || e[word] == '_'))
    ++word;
  if (word > 0 && word < e.size() && e[word] == ':') e = Trim(e.substr(word + 1));
  if (!e.empty() && e[0] == '"') {
    const size_t close = e.find('"', 1);
    e = close == std::string_view::npos ? std::string_view() : Trim(e.substr(close + 1));
  }
  const std::string_view program = e.substr(0, e.find_first_of(" \t"));
  const size_t slash = program.rfind('/');
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// The 1-based place of the clock's entry, or 0.
int PlaceOfClock(const std::vector<std::string_view>& entries) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (ProgramOf(entries[i]) == "quillmere") return static_cast<int>(i) + 1;
  return 0;
}

std::string EntryLine(std::string_view command, bool continues) {
  return std::string("\t\t\t\t\"") + kXscreensaverLabel + "\"  " + std::string(command) + "\t\t\t\t    \\n" +
         (continues ? "\\" : "") + "\n";
}

// Adds the entry after the last one of the programs setting `line` in
// `text`. Only the end of the line before it may change: it gains the "\n"
// that ends an entry and the backslash that continues the setting.
std::string AppendEntry(std::string_view text, const LogicalLine& line, std::string_view command) {
  // The physical lines of the setting; the last one with more than blanks
  // and a backslash is where the list ends (after it come only blank lines
  // that a backslash joined in, as xscreensaver writes the file).
  std::vector<std::pair<size_t, size_t>> physical;  // begin, end without the newline
  for (size_t pos = line.begin; pos < line.end;) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos || nl >= line.end) nl = line.end;
    physical.emplace_back(pos, nl);
    pos = nl + 1;
  }
  size_t last = 0;
  for (size_t i = 0; i < physical.size(); ++i) {
    std::string_view body = text.substr(physical[i].first, physical[i].second - physical[i].first);
    if (!body.empty() && body.back() == '\\') body.remove_suffix(1);
    if (!Trim(body).empty()) last = i;
  }
  const auto [begin, end] = physical[last];
  std::string lastLine(text.substr(begin, end - begin));
  const bool continued = !lastLine.empty() && lastLine.back() == '\\';
  if (continued) lastLine.pop_back();

  const std::string_view value = Trim(ValueOf(line.joined));
  const bool ended = value.empty() || (value.size() >= 2 && value.substr(value.size() - 2) == "\\n");
  if (!ended) lastLine += " \\n";
  lastLine += "\\";

  std::string out(text.substr(0, begin));
  out += lastLine;
  out += '\n';
  out += EntryLine(command, continued);
  if (end < text.size()) out.append(text.substr(end + 1));
  return out;
}

// A programs setting in ~/.xscreensaver's syntax with the system's list.
std::string ProgramsFromDefaults(std::string_view systemDefaults, bool* found) {
  const std::optional<LogicalLine> defaults = FindPrograms(systemDefaults, true);
  *found = defaults.has_value();
  if (!defaults) return "programs:\n";
  // The system's lines as they are, under the user file's key.
  const std::string_view raw = systemDefaults.substr(defaults->begin, defaults->end - defaults->begin);
  std::string out = "programs:";
  out += raw.substr(raw.find(':') + 1);
  if (out.back() != '\n') out += '\n';
  return out;
}

}  // namespace

ProgramsEdit AddToPrograms(const std::optional<std::string>& current, std::string_view systemDefaults,
                           std::string_view command) {
  ProgramsEdit edit;
  bool fromSystem = false;
  std::string text;
  if (current) {
    text = *current;
    if (!FindPrograms(text, false)) {
      // Without a list of its own xscreensaver shows the system's: keep
      // those entries (and so their numbers) and add the clock after them.
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += "\n" + ProgramsFromDefaults(systemDefaults, &fromSystem);
    }
  } else {
    text = std::string("# xscreensaver's settings: the system's list of display modes with ") + kXscreensaverLabel +
           " added.\n# Settings not named here keep the system's values.\n\n" +
           ProgramsFromDefaults(systemDefaults, &fromSystem);
  }
  const std::optional<LogicalLine> programs = FindPrograms(text, false);
  const std::vector<std::string_view> entries = Entries(ValueOf(programs->joined));
  if (const int place = PlaceOfClock(entries); place > 0) {
    // Listed already, by the user or by the system's list: nothing to write.
    edit.position = place;
    edit.text = current ? *current : std::string();
    return edit;
  }
  // At the end of the list every entry keeps its number (the "selected:"
  // setting counts on them).
  edit.text = AppendEntry(text, *programs, command);
  edit.position = static_cast<int>(entries.size()) + 1;
  edit.changed = true;
  edit.alone = !fromSystem && (!current || !FindPrograms(*current, false));
  return edit;
}

std::string HackCommand(const fs::path& self, const std::vector<fs::path>& searchDirs) {
  if (self.empty()) return "quillmere --root";
  std::error_code ec;
  const fs::path me = fs::canonical(self, ec);
  for (const fs::path& dir : searchDirs) {
    const fs::path candidate = dir / "quillmere";
    if (access(candidate.c_str(), X_OK) != 0) continue;
    // The first one found is what xscreensaver would run.
    const fs::path found = fs::canonical(candidate, ec);
    if (!ec && !me.empty() && found == me) return "quillmere --root";
    break;
  }
  return (me.empty() ? self : me).string() + " --root";
}

namespace {

std::optional<std::string> ReadFile(const fs::path& p, std::string* error) {
  FILE* f = std::fopen(p.c_str(), "rb");
  std::string text;
  bool ok = f != nullptr;
  if (ok) {
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    ok = std::ferror(f) == 0;
  }
  const int why = errno;
  if (f != nullptr) std::fclose(f);
  if (!ok) {
    *error = "cannot read " + p.string() + ": " + std::strerror(why);
    return std::nullopt;
  }
  return text;
}

// Writes `text` beside `p` and renames it into place: xscreensaver, which
// may read the file at any moment, sees the old or the new one whole.
bool WriteFileAtomically(const fs::path& p, const std::string& text, mode_t mode, std::string* error) {
  const fs::path temp = p.string() + ".new";
  FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (ok) ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (ok) ok = chmod(temp.c_str(), mode) == 0;
  if (ok) ok = std::rename(temp.c_str(), p.c_str()) == 0;
  if (!ok) {
    *error = "cannot write " + p.string() + ": " + std::strerror(errno);
    std::remove(temp.c_str());
  }
  return ok;
}

fs::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? fs::path(pw->pw_dir) : fs::path();
}

// xscreensaver's settings for new users; Xt looks in these folders.
std::string SystemDefaults() {
  for (const char* dir : {"/etc/X11/app-defaults", "/usr/share/X11/app-defaults", "/usr/lib/X11/app-defaults",
                          "/usr/local/share/X11/app-defaults"}) {
    std::string ignored;
    if (std::optional<std::string> text = ReadFile(fs::path(dir) / "XScreenSaver", &ignored)) return *text;
  }
  return {};
}

// Where xscreensaver looks for a program: its hack folder first, then PATH.
std::vector<fs::path> SearchDirs() {
  std::vector<fs::path> dirs = {"/usr/libexec/xscreensaver", "/usr/lib/xscreensaver"};
  const char* path = std::getenv("PATH");
  std::stringstream parts(path != nullptr ? path : "");
  for (std::string dir; std::getline(parts, dir, ':');)
    if (!dir.empty()) dirs.emplace_back(dir);
  return dirs;
}

// A backup name not yet taken: ~/.xscreensaver.bak, then .bak.1, ...
fs::path FreeBackupName(const fs::path& file) {
  std::error_code ec;
  fs::path name = file.string() + ".bak";
  for (int n = 1; fs::exists(name, ec); ++n) name = file.string() + ".bak." + std::to_string(n);
  return name;
}

}  // namespace

int InstallXscreensaver(std::FILE* out, std::FILE* err) {
  const fs::path home = HomeDir();
  if (home.empty()) {
    std::fputs("quillmere: no home folder (HOME is not set)\n", err);
    return 1;
  }
  const fs::path file = home / ".xscreensaver";
  std::error_code ec;
  std::optional<std::string> current;
  std::string error;
  struct stat st {};
  const bool exists = stat(file.c_str(), &st) == 0;
  if (exists) {
    current = ReadFile(file, &error);
    if (!current) {
      std::fprintf(err, "quillmere: %s\n", error.c_str());
      return 1;
    }
  }
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const ProgramsEdit edit = AddToPrograms(current, SystemDefaults(), HackCommand(self, SearchDirs()));

  if (!edit.changed) {
    std::fprintf(out, "%s is already display mode %d in %s; nothing changed.\n", kXscreensaverLabel, edit.position,
                 current ? file.c_str() : "the system's list");
  } else {
    fs::path backup;
    if (current) {
      backup = FreeBackupName(file);
      if (!WriteFileAtomically(backup, *current, st.st_mode & 07777, &error)) {
        std::fprintf(err, "quillmere: %s\n", error.c_str());
        return 1;
      }
    }
    // A link (to a folder of kept settings, say) stays a link: the file it leads to changes.
    const fs::path target = fs::is_symlink(file, ec) ? fs::canonical(file, ec) : file;
    if (!WriteFileAtomically(target.empty() ? file : target, edit.text, current ? st.st_mode & 07777 : 0644, &error)) {
      std::fprintf(err, "quillmere: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(out, "%s is display mode %d in the programs list of %s", kXscreensaverLabel, edit.position,
                 file.c_str());
    if (current)
      std::fprintf(out, " (the old file is kept as %s).\n", backup.c_str());
    else
      std::fprintf(out,
                   edit.alone ? " (a new file; no system list was found, so it lists %s alone).\n"
                              : " (a new file: the system's list and %s).\n",
                   kXscreensaverLabel);
  }
  std::fprintf(out,
               "To show it now:\n"
               "    xscreensaver-command -select %d\n"
               "To make it the one screen saver: in xscreensaver-settings choose the mode\n"
               "\"Only One Screen Saver\" and %s.\n",
               edit.position, kXscreensaverLabel);
  return 0;
}

}  // namespace qm
