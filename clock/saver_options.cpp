/*
 * Turns the arguments and XSCREENSAVER_WINDOW into one SaverOptions value in a single pass. Help
 * and version return at once, while flags are only noted. Value options go through TakeValue,
 * window ids through ParseWindowId and slash switches through ClassifySlash; any other argument
 * fails. After the pass the notes are weighed in a fixed order: install, slash switches, an
 * explicit window id, the environment's window, then --root. Every failure goes through Fail,
 * quoting user text through Shown.
 */
#include "clock/saver_options.h"

namespace qm {

namespace {

// Text from the command line or the environment, as an error line may quote
// it: control characters become escapes, so the message stays one line.
QString Shown(const QString& text) {
  QString out;
  // A lower bound only: each escape adds characters, so the string may still grow.
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\n') {
      out += QLatin1String("\\n");
    } else if (u == u'\r') {
      out += QLatin1String("\\r");
    } else if (u == u'\t') {
      out += QLatin1String("\\t");
    } else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == 0x85) {
      // Other control and line-break characters become hex with at least two digits: 0x1b becomes
      // \x1b, and 0x2028 becomes \x2028.
      out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

// Only action and error are set; target, window id and gif file keep their defaults.
SaverOptions Fail(const QString& message) {
  SaverOptions o;
  o.action = SaverOptions::Action::Error;
  o.error = message;
  return o;
}

// "/s", "/c", "/c:123", "/p 123", "/p:123", in either case: what the system
// passes a screen saver on Windows.
enum class SlashOption { None, Plain, NeedsArgument };

SlashOption ClassifySlash(const QString& arg) {
  if (arg.size() < 2 || arg[0] != QLatin1Char('/')) return SlashOption::None;
  const QChar letter = arg[1].toLower();
  if (letter != QLatin1Char('s') && letter != QLatin1Char('c') && letter != QLatin1Char('p')) return SlashOption::None;
  // A bare /p needs the next argument; a bare /s or /c stands alone.
  if (arg.size() == 2) return letter == QLatin1Char('p') ? SlashOption::NeedsArgument : SlashOption::Plain;
  // /c:123 and /p:123 carry their value; /s:1, /c: or /sx give None and so end as an unknown
  // option.
  if (letter != QLatin1Char('s') && arg[2] == QLatin1Char(':') && arg.size() > 3) return SlashOption::Plain;
  return SlashOption::None;
}

// "--name=value" or "--name value" / "-name value".
bool TakeValue(const QStringList& args, qsizetype& i, const QString& name, QString& value, bool& missing) {
  // True whenever the argument names the option, even with the value missing; i then points past
  // any value taken. Only the double-dash form takes =value, so -gif=a.gif is not this option.
  const QString& arg = args[i];
  const QString dashed = QStringLiteral("--") + name;
  const QString single = QStringLiteral("-") + name;
  if (arg.startsWith(dashed + QLatin1Char('='))) {
    value = arg.mid(dashed.size() + 1);
    return true;
  }
  if (arg != dashed && arg != single) return false;
  if (i + 1 >= args.size()) {
    missing = true;
    return true;
  }
  // The next argument is taken whatever it is: --gif --root takes --root as the file name.
  value = args[++i];
  return true;
}

}  // namespace

std::optional<uint32_t> ParseWindowId(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  qulonglong v = 0;
  // Examples: " 42 " gives 42 and 0x1A gives 26; 0 and 4294967296 give none, and +5, 12ab or a
  // bare 0x fail to parse.
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toULongLong(&ok, 16);
  else if (t[0].isDigit())
    v = t.toULongLong(&ok, 10);
  if (!ok || v == 0 || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

SaverOptions ParseSaverOptions(const QStringList& args, const std::optional<QString>& xscreensaverWindow) {
  SaverOptions o;
  std::optional<uint32_t> windowId;
  bool root = false;
  bool windowsStyle = false;
  bool install = false;

  // Arguments are checked in order, and the first unknown one ends the parse: --bogus --help
  // fails, while --help --bogus prints the help.
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    QString value;
    bool missing = false;
    if (arg == QLatin1String("--help") || arg == QLatin1String("-help") || arg == QLatin1String("-h")) {
      o.action = SaverOptions::Action::Help;
      return o;
    }
    if (arg == QLatin1String("--version") || arg == QLatin1String("-version")) {
      o.action = SaverOptions::Action::Version;
      return o;
    }
    if (arg == QLatin1String("--install-xscreensaver") || arg == QLatin1String("-install-xscreensaver")) {
      install = true;
      continue;
    }
    if (arg == QLatin1String("--root") || arg == QLatin1String("-root")) {
      root = true;
      continue;
    }
    // A repeated --window-id or --gif keeps the last value.
    if (TakeValue(args, i, QStringLiteral("window-id"), value, missing)) {
      if (missing) return Fail(QStringLiteral("%1 needs a window id").arg(Shown(arg)));
      windowId = ParseWindowId(value);
      if (!windowId) return Fail(QStringLiteral("not a window id: '%1'").arg(Shown(value)));
      continue;
    }
    if (TakeValue(args, i, QStringLiteral("gif"), value, missing)) {
      // --gif= gives an empty value and fails here as well.
      if (missing || value.isEmpty()) return Fail(QStringLiteral("%1 needs a file name").arg(Shown(arg)));
      o.gifFile = value;
      continue;
    }
    switch (ClassifySlash(arg)) {
      case SlashOption::Plain:
        windowsStyle = true;
        continue;
      case SlashOption::NeedsArgument:
        // The preview window of another system means nothing here.
        if (i + 1 >= args.size()) return Fail(QStringLiteral("%1 needs a window number").arg(Shown(arg)));
        // The number is skipped unread.
        ++i;
        windowsStyle = true;
        continue;
      case SlashOption::None:
        break;
    }
    return Fail(QStringLiteral("unknown option '%1' (see --help)").arg(Shown(arg)));
  }

  if (install) {
    // A set-up step of its own: it runs no clock, so nothing else goes with it.
    if (args.size() > 1) return Fail(QStringLiteral("--install-xscreensaver takes no other option"));
    o.action = SaverOptions::Action::InstallXscreensaver;
    return o;
  }
  if (windowsStyle) {
    // This is checked before the environment, so /s still gives the stand-alone clock when
    // XSCREENSAVER_WINDOW is set.
    if (windowId || root) return Fail(QStringLiteral("/s, /c and /p cannot be combined with --window-id or --root"));
    return o;  // the full-screen clock, as these always started it
  }
  // An explicit window id wins over XSCREENSAVER_WINDOW.
  if (windowId) {
    o.target = SaverOptions::Target::Window;
    o.windowId = *windowId;
    return o;
  }
  // A host names its window in the environment; --root means that window
  // when there is one, and the real root window only without it.
  if (xscreensaverWindow && !xscreensaverWindow->trimmed().isEmpty()) {
    const std::optional<uint32_t> env = ParseWindowId(*xscreensaverWindow);
    if (!env)
      return Fail(QStringLiteral("XSCREENSAVER_WINDOW is not a window id: '%1'").arg(Shown(*xscreensaverWindow)));
    o.target = SaverOptions::Target::Window;
    o.windowId = *env;
    return o;
  }
  // A blank or unset XSCREENSAVER_WINDOW lands here: --root gives the real root window, and no
  // flag gives the stand-alone default.
  if (root) o.target = SaverOptions::Target::Root;
  return o;
}

QString SaverUsage() {
  return QStringLiteral(
      "Usage: quillmere [--gif FILE] [--root | --window-id ID]\n"
      "\n"
      "A full-screen clock screen saver. With no option it covers every monitor\n"
      "and ends on a key press, a click or the eleventh mouse move.\n"
      "\n"
      "  --gif FILE        show the animation in FILE instead of the built-in one\n"
      "  --window-id ID    draw inside the window ID (decimal or 0x-hex) and run\n"
      "                    until ended by a signal or until the window goes\n"
      "  --root            draw inside the window named by XSCREENSAVER_WINDOW,\n"
      "                    or in the root window when it is not set\n"
      "  --install-xscreensaver\n"
      "                    add the clock to the programs list in ~/.xscreensaver\n"
      "                    (made from the system's list when there is none) and\n"
      "                    say how to select it\n"
      "  -h, --help        print this help\n"
      "  --version         print the version\n"
      "\n"
      "Options also work with one dash (-root, -window-id ID). When a screen-saver\n"
      "host sets XSCREENSAVER_WINDOW, the clock draws in that window. /s, /c and\n"
      "/p N start the full-screen clock.\n");
}

// QM_VERSION is joined to the literals at compile time, so it must expand to a string literal.
QString SaverVersion() { return QStringLiteral("quillmere " QM_VERSION "\n"); }

}  // namespace qm
