/*
 * Turns the screen saver's command-line words into a mode and a window handle. The letter after /
 * or - picks the mode, with case folded. The window number is parsed from after a colon or from
 * the next word, and each mode decides whether a bad or missing number makes the line Invalid.
 */
#include "clock/win32/saver_args.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace qm::winsaver {

namespace {

// A window handle as decimal digits; none for anything else.
std::optional<std::uintptr_t> WindowNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // A 64-bit value has at most 20 decimal digits; a 20-digit number past the range is caught by
  // the overflow check below.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uintptr_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uintptr_t next = v * 10 + static_cast<std::uintptr_t>(c - '0');
    // Dividing back detects wraparound. With a 64-bit uintptr_t, v = 1844674407370955161 and digit
    // 6 wraps next to 0, and 0 / 10 != v, so none is returned.
    if (next / 10 != v) return std::nullopt;
    v = next;
  }
  return v;
}

}  // namespace

SaverArgs ParseSaverArgs(const std::vector<std::string>& args) {
  if (args.empty()) return {SaverMode::Settings, 0};
  std::string_view first = args[0];
  // A lone "/" or a word not starting with / or - is Invalid.
  if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return {SaverMode::Invalid, 0};
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(first[1])));
  std::string_view rest = first.substr(2);
  // The window: after a colon in the same argument, or the next argument.
  std::optional<std::uintptr_t> window;
  bool windowGiven = false;
  if (!rest.empty()) {
    // Only a colon may follow the letter: "/c:123" is accepted, while "/sx" is Invalid.
    if (rest[0] != ':') return {SaverMode::Invalid, 0};
    windowGiven = true;
    window = WindowNumber(rest.substr(1));
  } else if (args.size() > 1) {
    windowGiven = true;
    window = WindowNumber(args[1]);
  }
  switch (letter) {
    case 's':
      return {SaverMode::Screen, 0};
    case 'a':
      return {SaverMode::Password, 0};
    case 'c':
      // A window that was given but is unreadable makes /c Invalid; a bare /c gives 0, meaning no
      // owner.
      if (windowGiven && !window) return {SaverMode::Invalid, 0};
      return {SaverMode::Settings, window.value_or(0)};
    case 'p':
      // A preview needs a host window, so a missing, unreadable or zero number is Invalid.
      if (!window || *window == 0) return {SaverMode::Invalid, 0};
      return {SaverMode::Preview, *window};
    default:
      return {SaverMode::Invalid, 0};
  }
}

}  // namespace qm::winsaver
